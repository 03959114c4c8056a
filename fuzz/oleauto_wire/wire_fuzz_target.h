// The wire decoder under fuzzing: one input is one message body, given to every decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oleauto_wire_fuzz {

// Decodes the bytes as each kind of message and frees what was decoded. Returns how many
// decoders accepted them (a real message is accepted by exactly one). Aborts when a decoder
// leaves an object reference behind.
int decode_every_message(const std::uint8_t* data, std::size_t size);

} // namespace oleauto_wire_fuzz
