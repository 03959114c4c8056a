#pragma once
// Decryption of workbook streams that carry a FILEPASS record: XOR obfuscation (BIFF5 and BIFF8)
// and RC4 in its standard and CryptoAPI forms (BIFF8).

#include "xls/read/result.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

// The password a workbook is encrypted with when its author protected it only against changes
// (or asked for encryption without a password to open). It is the file format's published default,
// not a secret: the server opens such workbooks without asking, so every reader must know it.
inline constexpr std::u16string_view k_default_open_password = u"VelvetSweatshop";

enum class EncryptionScheme { Xor, Rc4, Rc4CryptoApi };

// Decrypts, in place, every record body after the FILEPASS record at `filepass_offset` (the stream
// offset of its header) up to the end of the stream, when `password` opens it. `biff8` selects the
// BIFF8 layout of FILEPASS (older versions know only XOR obfuscation).
// Fails with ReadErrorKind::PasswordProtected when the password does not match, and with
// ReadErrorKind::Unsupported for an unknown scheme.
Result<EncryptionScheme> decrypt_stream(std::span<std::uint8_t> stream, std::size_t filepass_offset,
                                        bool biff8, std::u16string_view password);

// Building blocks, exposed for tests.
std::uint16_t xor_password_verifier(std::string_view password);
std::uint16_t xor_password_key(std::string_view password);
std::vector<std::uint8_t> xor_obfuscation_array(std::string_view password);

} // namespace sheetserver::xls
