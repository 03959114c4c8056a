// Our own pictures, drawn pixel by pixel so that they look the same on every screen.
#include "vcl/buttons.h"

#include <QPainter>

namespace vcl {

namespace {

constexpr QRgb k_white = 0xFFFFFFFF;
constexpr QRgb k_green = 0xFF008000;
constexpr QRgb k_dark_green = 0xFF004000;

void fill(QImage& image, int left, int top, int width, int height, QRgb colour) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            image.setPixel(x, y, colour);
}

} // namespace

QImage pause_glyph() {
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(k_white);
    // Two bars of three columns with a gap of two, each with a dark edge on its right.
    fill(image, 2, 1, 3, 10, k_green);
    fill(image, 4, 1, 1, 10, k_dark_green);
    fill(image, 7, 1, 3, 10, k_green);
    fill(image, 9, 1, 1, 10, k_dark_green);
    return image;
}

QImage folder_printer_glyph() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The folder: a tab, then the body, yellow with a brown outline.
    QColor outline(0x80, 0x60, 0x00);
    painter.setPen(outline);
    painter.setBrush(QColor(0xFF, 0xD8, 0x40));
    painter.drawRect(2, 4, 10, 4);
    painter.setBrush(QColor(0xFF, 0xFF, 0x00));
    painter.drawRect(1, 7, 26, 18);
    // The printer in front, lower right: paper, body, paper tray.
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.setBrush(Qt::white);
    painter.drawRect(15, 12, 10, 8);
    painter.setBrush(QColor(0x80, 0x80, 0x80));
    painter.drawRect(11, 19, 19, 8);
    painter.setBrush(QColor(0xC0, 0xC0, 0xC0));
    painter.drawRect(13, 26, 15, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x00, 0xC0, 0x00));
    painter.drawRect(26, 21, 2, 2); // the power light
    painter.end();
    return image;
}

QImage file_glyph() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(2, 1, 11, 14);
    // A grid of cells, green like a workbook's.
    painter.setPen(QColor(0x00, 0x80, 0x00));
    for (int y = 5; y <= 13; y += 3)
        painter.drawLine(4, y, 11, y);
    for (int x = 6; x <= 10; x += 4)
        painter.drawLine(x, 3, x, 13);
    painter.end();
    return image;
}

} // namespace vcl
