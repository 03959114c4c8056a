/*
 * Sets properties on forms and controls, reads them back and compares them with the Qt widget that
 * carries them, whose pixel sizes are the design sizes passed through scaled(). Handlers are run
 * through Click, and an error thrown in one is expected in the fixture's recorded boxes while the
 * call itself returns. Picture tests sample pixels by colour range instead of comparing whole
 * images. The message box test stands apart: it sets up the application itself and presses the
 * buttons of a real Qt dialog.
 */
#include "fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>

using namespace vcl;

namespace {

class ControlsTest : public ApplicationTest {};

TEST_F(ControlsTest, controls_sit_at_their_design_places_and_tab_in_the_order_given) {
    TForm form;
    form.SetBounds(297, 189, 479, 361);
    EXPECT_EQ(form.Left, 297);
    EXPECT_EQ(form.Width, 479);
    // The client area is the bounds less the frame: 479 - 8 = 471 across and 361 - 27 = 334 down.
    EXPECT_EQ(form.ClientWidth, 471);
    EXPECT_EQ(form.ClientHeight, 334);

    // Made in one order, tab numbers set in another, as a designer's form is.
    auto combo = std::make_unique<TComboBox>(&form);
    auto edit = std::make_unique<TEdit>(&form);
    auto pause = std::make_unique<TBitBtn>(&form);
    auto start = std::make_unique<TBitBtn>(&form);
    auto check = std::make_unique<TCheckBox>(&form);
    auto label = std::make_unique<TLabel>(&form);
    // The bounds and tab number that a control is given, and is expected to report afterwards.
    struct Placed {
        TControl* control;
        int left, top, width, height, tab;
    };
    const Placed placed[] = {
        {combo.get(), 0, 228, 249, 21, 0},  {edit.get(), 250, 227, 121, 21, 2},
        {pause.get(), 376, 216, 33, 33, 3}, {start.get(), 416, 214, 35, 35, 1},
        {check.get(), 0, 296, 129, 17, 4},
    };
    for (const auto& p : placed) {
        p.control->SetBounds(p.left, p.top, p.width, p.height);
        p.control->TabOrder = p.tab;
    }
    // A second loop, because setting one TabOrder can shift the numbers of the others; they are
    // final once the last control is placed.
    for (const auto& p : placed) {
        EXPECT_EQ(p.control->Left, p.left);
        EXPECT_EQ(p.control->Top, p.top);
        EXPECT_EQ(p.control->Width, p.width);
        EXPECT_EQ(p.control->Height, p.height);
        EXPECT_EQ(p.control->widget()->geometry(),
                  QRect(scaled(p.left), scaled(p.top), scaled(p.width), scaled(p.height)));
        EXPECT_EQ(p.control->TabOrder, p.tab);
    }
    EXPECT_EQ(label->TabOrder, -1) << "a label takes no focus";

    // Qt's focus chain follows the tab numbers.
    std::vector<QWidget*> expected = {combo.get(), start.get(), edit.get(), pause.get(), check.get()};
    // Starts at the control with tab number 0 and walks the chain through the four others.
    QWidget* at = combo.get();
    for (size_t i = 1; i < expected.size(); ++i) {
        at = at->nextInFocusChain();
        // Skip the parts inside compound controls (the combo box's line) and what takes no focus.
        while (at->parentWidget() != &form || at->focusPolicy() == Qt::NoFocus)
            at = at->nextInFocusChain();
        EXPECT_EQ(at, expected[i]) << "tab stop " << i;
    }

    // Beyond the end means last.
    combo->TabOrder = 99;
    // Five controls take focus, so the last place is 4. Moving the combo box there closes the gap
    // in front, and start goes from 1 to 0.
    EXPECT_EQ(combo->TabOrder, 4);
    EXPECT_EQ(start->TabOrder, 0);
}

TEST_F(ControlsTest, form_font_and_colour_reach_the_controls_that_keep_their_parent_s) {
    TForm form;
    TLabel label(&form);
    // A negative Height is the character height in pixels at 96 to the inch: 8 points * 96 / 72 =
    // 10.67, rounded to 11. Size 10 gives 13.33 and so -13.
    EXPECT_EQ(form.Font->Height, -11);
    EXPECT_EQ(form.Font->Size, 8);
    EXPECT_EQ(form.Color, clBtnFace);
    form.Font->Size = 10;
    EXPECT_EQ(form.Font->Height, -13);
    // The label was made before the size changed and has no font of its own set, so it follows the
    // form.
    EXPECT_EQ(label.font().pixelSize(), scaled(13));
    EXPECT_EQ(form.palette().color(QPalette::Window), to_qcolor(clBtnFace));
    EXPECT_EQ(to_qcolor(clYellow), QColor(255, 255, 0)) << "colours are 0x00BBGGRR";
}

TEST_F(ControlsTest, pick_only_combo_box_chooses_nothing_until_told) {
    TForm form;
    TComboBox combo(&form);
    combo.Style = csDropDownList;
    combo.Items->Add("pdfout");
    combo.Items->Add("Принтер");
    // A plain QComboBox selects the first item added to it; this one must stay without a choice.
    EXPECT_EQ(combo.ItemIndex, -1);
    EXPECT_EQ(combo.Text, "");
    combo.ItemIndex = 1;
    EXPECT_EQ(combo.Text, "Принтер");
    EXPECT_EQ(combo.currentText(), QString::fromUtf8("Принтер"));
    combo.Items->Add("third");
    EXPECT_EQ(combo.Text, "Принтер") << "adding keeps the choice";
    // A text that is not among the items clears the choice instead of being kept.
    combo.Text = "no such printer";
    EXPECT_EQ(combo.ItemIndex, -1);
    // With three items the indexes run from 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(combo.ItemIndex = 3, EListError);
    EXPECT_THROW(combo.Items->Strings[3], EListError);
}

TEST_F(ControlsTest, label_sizes_itself_to_its_caption_only_when_asked) {
    TForm form;
    TLabel fixed(&form), fitted(&form);
    // Turned off before the bounds and caption are set, so that the long caption leaves the width
    // at 105.
    fixed.AutoSize = false;
    fixed.SetBounds(0, 280, 105, 13);
    fixed.Caption = "a long caption that does not fit in the label's width";
    EXPECT_EQ(fixed.Width, 105);
    // Text properties read as the window's code uses them.
    fixed.Caption = "9:59";
    EXPECT_EQ("Перерыв " + fixed.Caption + " минут", "Перерыв 9:59 минут");
    EXPECT_TRUE(fixed.Caption == "9:59");
    fixed.Caption = "";
    // An empty caption adds nothing, which leaves the two blanks around it side by side.
    EXPECT_EQ("Перерыв " + fixed.Caption + " минут", "Перерыв  минут");
    fitted.Caption = "Принтер";
    int short_width = fitted.Width;
    fitted.Caption = "Кол-во файлов за проход";
    EXPECT_GT(fitted.Width, short_width);
    EXPECT_EQ(fitted.text(), QString::fromUtf8("Кол-во файлов за проход"));
}

TEST_F(ControlsTest, picture_button_runs_its_handler_only_while_enabled) {
    TForm form;
    TBitBtn button(&form);
    int clicks = 0;
    button.OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &button);
        ++clicks;
    };
    button.Glyph = pause_glyph();
    button.Click();
    button.Enabled = false;
    // Click on a disabled button does not reach the handler, so the count stays at 1.
    button.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.iconSize(), QSize(scaled(12), scaled(12)));
    button.OnClick = [](TObject*) { throw vcl::Exception("handler failed"); };
    button.Enabled = true;
    // The exception does not come out of Click; it ends as one message box with the application's
    // title.
    button.Click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "handler failed");
    EXPECT_EQ(m_boxes[0].caption, "Sheetpress");
}

TEST(GlyphTest, pictures_have_their_sizes_and_colours) {
    QImage pause = pause_glyph();
    ASSERT_EQ(pause.size(), QSize(12, 12));
    // Ranges rather than one exact colour, so the test does not depend on the precise shade of
    // green.
    auto green = [](QRgb c) {
        return qGreen(c) > 0x30 && qRed(c) < 0x40 && qBlue(c) < 0x40 && qAlpha(c) == 255;
    };
    int green_columns = 0;
    // Counts along row 6, which crosses both bars; the pixel checks below place them on either
    // side of column 6.
    for (int x = 0; x < 12; ++x)
        green_columns += green(pause.pixel(x, 6)) ? 1 : 0;
    EXPECT_GE(green_columns, 4) << "two bars";
    EXPECT_EQ(pause.pixel(0, 0), 0xFFFFFFFFu) << "on white";
    EXPECT_EQ(pause.pixel(6, 6), 0xFFFFFFFFu) << "a white gap between the bars";
    EXPECT_TRUE(green(pause.pixel(3, 6)));
    EXPECT_TRUE(green(pause.pixel(8, 6)));

    QImage start = folder_printer_glyph();
    ASSERT_EQ(start.size(), QSize(32, 32));
    int yellow = 0, grey = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            QRgb c = start.pixel(x, y);
            // A comparison adds 1 or 0, so these sums count pixels.
            yellow += qRed(c) > 0xE0 && qGreen(c) > 0xC0 && qBlue(c) < 0x60 && qAlpha(c) == 255;
            // Grey means three equal channels; the limits keep black outlines and the white ground
            // out of the count.
            grey += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 0x60 && qRed(c) < 0xD0;
        }
    EXPECT_GT(yellow, 150) << "the folder";
    EXPECT_GT(grey, 60) << "the printer";
    EXPECT_EQ(file_glyph().size(), QSize(16, 16));
}

TEST(GaugeTest, value_is_held_between_the_bounds_and_shown_as_whole_percent) {
    TForm form;
    TCGauge gauge(&form);
    EXPECT_EQ(gauge.MinValue, 0);
    EXPECT_EQ(gauge.MaxValue, 100);
    EXPECT_EQ(gauge.Progress, 0);
    EXPECT_EQ(gauge.text(), "0%");
    // The maximum and value to set, then the value the gauge should keep and the percentage it
    // should show.
    struct Case {
        int max, progress, held, percent;
    };
    // Percentages are cut, not rounded: 2 of 3 is 66.67 and shows 66. A maximum of 0 equals the
    // minimum and gives 0 percent, with no division by an empty range.
    const Case cases[] = {
        {100, 50, 50, 50}, {3, 1, 1, 33}, {3, 2, 2, 66},  {120, 121, 120, 100},
        {100, -5, 0, 0},   {0, 7, 0, 0},  {7, 7, 7, 100},
    };
    for (const auto& c : cases) {
        // The maximum goes first because Progress is held to the current one. Set the other way
        // round, 121 would be cut to the 3 left by the case before, not to 120.
        gauge.MaxValue = c.max;
        gauge.Progress = c.progress;
        EXPECT_EQ(gauge.Progress, c.held) << c.max << "/" << c.progress;
        EXPECT_EQ(gauge.PercentDone, c.percent) << c.max << "/" << c.progress;
        EXPECT_EQ(gauge.text(), std::to_string(c.percent) + "%");
    }
    gauge.MaxValue = 10;
    gauge.Progress = 10;
    gauge.AddProgress(1);
    EXPECT_EQ(gauge.Progress, 10) << "held at the maximum";
    gauge.MaxValue = 4;
    EXPECT_EQ(gauge.Progress, 4) << "a lower maximum pulls the value down";
    // The minimum is still 0, so a maximum of -1 would turn the range around.
    EXPECT_THROW(gauge.MaxValue = -1, vcl::Exception);
    gauge.ShowText = false;
    EXPECT_EQ(gauge.text(), "");
    gauge.resize(465, 17);
    // grab renders the widget into a pixmap, which runs the paint code without a visible window.
    EXPECT_FALSE(gauge.grab().isNull()) << "paints";
}

// The Qt dialog that shows message boxes in the program, answered as an operator would.
TEST(QtMessageBoxTest, box_shows_text_caption_and_icon_and_answers_the_button_pressed) {
    // An empty handler takes the place of any recording one; the former handler is kept and put
    // back at the end.
    winapi::MessageBoxHandler previous = winapi::set_message_box_handler({});
    Application->Initialize();
    struct Case {
        UINT type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONSTOP, QMessageBox::Critical, QMessageBox::Ok, IDOK},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO},
        {MB_OKCANCEL | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Cancel, IDCANCEL},
    };
    for (const auto& c : cases) {
        // Filled by the callback below, which captures them by reference. They outlive its run,
        // because MessageBoxA does not return until the box is answered.
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Runs once the box's own loop is going.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Read before the click, since the click closes the box.
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->button(c.press)->click();
        });
        // The call blocks in the dialog's loop, so the callback that answers it has to be queued
        // beforehand.
        int answer = MessageBoxA(nullptr, "Не выбран принтер", "Ошибка", c.type);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(text, QString::fromUtf8("Не выбран принтер"));
        EXPECT_EQ(title, QString::fromUtf8("Ошибка"));
        EXPECT_EQ(icon, c.icon);
    }
    Application->shutdown();
    winapi::set_message_box_handler(previous);
}

} // namespace
