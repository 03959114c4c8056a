#include "array_records.h"

#include "xls/format/record_ids.h"

namespace sheetserver::xls {

std::array<std::uint8_t, 5> array_part_tokens(const model::CellRange& array) {
    const auto row = std::uint16_t(array.first.row - 1);
    const auto column = std::uint16_t(array.first.column - 1);
    return {0x01, std::uint8_t(row), std::uint8_t(row >> 8), std::uint8_t(column), std::uint8_t(column >> 8)};
}

void put_array_record(ByteBuffer& out, const model::CellRange& array, std::span<const std::uint8_t> tokens) {
    out.u16(biff::array);
    out.u16(std::uint16_t(14 + tokens.size()));
    out.u16(std::uint16_t(array.first.row - 1));
    out.u16(std::uint16_t(array.last.row - 1));
    out.u8(std::uint8_t(array.first.column - 1));
    out.u8(std::uint8_t(array.last.column - 1));
    out.u16(0x0001);
    out.u32(0);
    out.u16(std::uint16_t(tokens.size()));
    out.bytes(tokens.data(), tokens.size());
}

} // namespace sheetserver::xls
