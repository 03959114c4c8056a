#include "biff_builder.h"

#include "compound_builder.h"

#include <cstring>

namespace sheetserver::xls::testing {

Bytes& Bytes::f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u32(std::uint32_t(bits));
    return u32(std::uint32_t(bits >> 32));
}

std::vector<std::uint8_t> record(std::uint16_t type, const std::vector<std::uint8_t>& body) {
    Bytes out;
    out.u16(type).u16(std::uint32_t(body.size())).bytes(body);
    return out.data();
}

std::vector<std::uint8_t> biff8_workbook_stream(const std::vector<std::vector<std::uint8_t>>& globals,
                                                const std::vector<SheetRecords>& sheets) {
    auto bof = [](std::uint16_t kind) {
        return record(0x0809, Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6));
    };
    std::vector<std::uint8_t> stream = bof(0x0005);
    for (const auto& r : globals)
        stream.insert(stream.end(), r.begin(), r.end());
    std::vector<std::size_t> position_fields;
    for (const auto& sheet : sheets) {
        position_fields.push_back(stream.size() + 4);
        auto r = record(
            0x0085, Bytes().u32(0).u8(0).u8(0).u8(std::uint32_t(sheet.name.size())).u8(0).ascii(sheet.name));
        stream.insert(stream.end(), r.begin(), r.end());
    }
    auto eof = record(0x000A, {});
    stream.insert(stream.end(), eof.begin(), eof.end());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::uint32_t at = std::uint32_t(stream.size());
        std::memcpy(stream.data() + position_fields[i], &at, 4);
        auto sheet_bof = bof(0x0010);
        stream.insert(stream.end(), sheet_bof.begin(), sheet_bof.end());
        for (const auto& r : sheets[i].records)
            stream.insert(stream.end(), r.begin(), r.end());
        stream.insert(stream.end(), eof.begin(), eof.end());
    }
    return stream;
}

std::vector<std::uint8_t> in_compound_file(const std::vector<std::uint8_t>& stream, std::u16string name) {
    CompoundBuilder builder;
    if (stream.size() >= 4096)
        builder.add_stream(std::move(name), stream);
    else
        builder.add_small_stream(std::move(name), stream);
    return builder.build();
}

} // namespace sheetserver::xls::testing
