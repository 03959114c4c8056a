// Interior: the fill of a range, as an RGB colour (kept exactly, stored as the nearest palette
// entry) or as a palette index.
#include "dispatch_object.h"
#include "objects.h"
#include "server_codes.h"
#include <automation/dispatch_ids.h>

namespace sheetserver::automation {

namespace {

constexpr std::int32_t k_white = 0xFFFFFF;

class Interior final : public DispatchObject<Interior> {
  public:
    Interior(SheetHandle sheet, model::CellRange range) : m_sheet(std::move(sheet)), m_range(range) {}

    static std::span<const Row> member_rows();

  private:
    Status change(const std::function<void(model::Fill&)>& change_fill) {
        TRY(m_sheet.check());
        auto done = m_sheet.workbook().apply_style(*m_sheet.sheet, m_range,
                                                   [&](model::CellStyle& style) { change_fill(style.fill); });
        if (!done)
            return model_failure("Cannot set the fill", done.error());
        return {};
    }

    // The fill every cell shares, or nothing when they differ.
    std::optional<model::Fill> common_fill() const {
        const model::Workbook& book = m_sheet.workbook();
        model::Fill first = book.cell_style(*m_sheet.sheet, m_range.first.row, m_range.first.column).fill;
        for (std::int32_t row = m_range.first.row; row <= m_range.last.row; ++row) {
            for (std::int32_t column = m_range.first.column; column <= m_range.last.column; ++column) {
                if (!(book.cell_style(*m_sheet.sheet, row, column).fill == first))
                    return std::nullopt;
            }
        }
        return first;
    }

    void report_null(Call& call) {
        VARIANT null;
        null.vt = VT_NULL;
        call.take_result(null);
    }

    // A range without fill reads as white, as the server reports it.
    Status get_colour(Call& call) {
        TRY(m_sheet.check());
        auto fill = common_fill();
        if (!fill) {
            report_null(call);
            return {};
        }
        std::int32_t colour = k_white;
        if (fill->pattern != model::k_fill_none) {
            if (fill->has_rgb) {
                colour = static_cast<std::int32_t>(fill->rgb);
            } else if (auto rgb = m_sheet.workbook().palette().colour(fill->foreground_index)) {
                colour = static_cast<std::int32_t>(*rgb);
            }
        }
        call.set_result(static_cast<double>(colour));
        return {};
    }

    Status put_colour(Call& call) {
        std::int32_t colour = TRY(call.int_value());
        if (colour == k_colour_index_none)
            return change([](model::Fill& fill) { fill = model::Fill{}; });
        if (colour < 0 || colour > k_white)
            return Failure::exception(
                "Color must be an RGB value from 0 to 16777215 (red in the low byte); " +
                    std::to_string(colour) + " is not.",
                E_INVALIDARG);
        auto rgb = static_cast<model::Rgb>(colour);
        std::uint8_t nearest = m_sheet.book ? m_sheet.workbook().palette().nearest(rgb) : 0;
        return change([&](model::Fill& fill) {
            fill.pattern = model::k_fill_solid;
            fill.foreground_index = nearest;
            fill.background_index = model::k_automatic_background;
            fill.has_rgb = true;
            fill.rgb = rgb;
        });
    }

    Status get_colour_index(Call& call) {
        TRY(m_sheet.check());
        auto fill = common_fill();
        if (!fill) {
            report_null(call);
            return {};
        }
        call.set_result(fill->pattern == model::k_fill_none ? k_colour_index_none
                                                            : colour_index_of(fill->foreground_index));
        return {};
    }

    // Automatic and none both leave the cells without fill.
    Status put_colour_index(Call& call) {
        std::int32_t code = TRY(call.int_value());
        if (code == k_colour_index_none || code == k_colour_index_automatic)
            return change([](model::Fill& fill) { fill = model::Fill{}; });
        auto palette_index = palette_index_from_colour_index(code);
        if (!palette_index)
            return Failure::exception("ColorIndex cannot be " + std::to_string(code) +
                                          "; use 1 to 56, -4105 (automatic) or -4142 (none).",
                                      E_INVALIDARG);
        return change([&](model::Fill& fill) {
            fill.pattern = model::k_fill_solid;
            fill.foreground_index = *palette_index;
            fill.background_index = model::k_automatic_background;
            fill.has_rgb = false;
            fill.rgb = 0;
        });
    }

    SheetHandle m_sheet;
    model::CellRange m_range;
};

std::span<const Interior::Row> Interior::member_rows() {
    static const Row k_rows[] = {
        {{u"Color", dispid::Color, DISPATCH_PROPERTYGET, 0, 0}, &Interior::get_colour},
        {{u"Color", dispid::Color, DISPATCH_PROPERTYPUT, 0, 0}, &Interior::put_colour},
        {{u"ColorIndex", dispid::ColorIndex, DISPATCH_PROPERTYGET, 0, 0}, &Interior::get_colour_index},
        {{u"ColorIndex", dispid::ColorIndex, DISPATCH_PROPERTYPUT, 0, 0}, &Interior::put_colour_index},
    };
    return k_rows;
}

} // namespace

ObjectRef make_interior(SheetHandle sheet, model::CellRange range) {
    return make_object<Interior>(std::move(sheet), range);
}

} // namespace sheetserver::automation
