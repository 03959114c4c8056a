#include "biff_decrypt.h"

#include "byte_reader.h"
#include "xls/format/record_ids.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace sheetserver::xls {

namespace {

ReadError wrong_password() {
    return {ReadErrorKind::PasswordProtected,
            "the workbook is protected by a password (it is encrypted, and not with the default password)"};
}

// Records whose bodies stay in clear text after FILEPASS: BOF, FILEPASS itself, and the records
// of shared-workbook and revision bookkeeping (USREXCL, FILELOCK, INTERFACEHDR, RRDINFO, RRDHEAD).
bool stays_clear(std::uint16_t type) {
    switch (type) {
    case biff::beginning_of_file:
    case biff::beginning_of_file_biff2:
    case biff::beginning_of_file_biff3:
    case biff::beginning_of_file_biff4:
    case biff::file_pass:
    case biff::user_exclusive:
    case biff::file_lock:
    case biff::interface_header:
    case biff::revision_info:
    case biff::revision_header:
        return true;
    default:
        return false;
    }
}

std::vector<std::uint8_t> utf16le(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(std::uint8_t(c & 0xFF));
        bytes.push_back(std::uint8_t(c >> 8));
    }
    return bytes;
}

// Calls `apply(position, length)` for every encrypted byte range after the FILEPASS record.
template <typename Apply>
bool for_each_encrypted_range(std::span<std::uint8_t> stream, std::size_t start, Apply apply) {
    std::size_t position = start;
    while (position + 4 <= stream.size()) {
        const std::uint16_t type = load_u16(stream.data() + position);
        const std::size_t length = load_u16(stream.data() + position + 2);
        const std::size_t body = position + 4;
        if (body + length > stream.size())
            return false;
        if (!stays_clear(type)) {
            // BOUNDSHEET keeps the stream position of its sheet (its first four bytes) in clear.
            const std::size_t clear = type == biff::bound_sheet ? std::min<std::size_t>(4, length) : 0;
            apply(body + clear, length - clear, type, length);
        }
        position = body + length;
    }
    return true;
}

// RC4 keyed per 1024-byte block of the stream; the block key comes from `block_key(block)`.
template <typename BlockKey>
void rc4_decrypt(std::span<std::uint8_t> stream, std::size_t start, BlockKey block_key) {
    arcfour_ctx cipher;
    std::size_t current_block = SIZE_MAX;
    std::size_t key_position = 0; // position of the keystream within the current block
    for_each_encrypted_range(stream, start,
                             [&](std::size_t position, std::size_t length, std::uint16_t, std::size_t) {
                                 std::size_t done = 0;
                                 while (done < length) {
                                     const std::size_t at = position + done;
                                     const std::size_t block = at / 1024;
                                     const std::size_t offset = at % 1024;
                                     if (block != current_block || offset < key_position) {
                                         auto key = block_key(std::uint32_t(block));
                                         arcfour_set_key(&cipher, key.size(), key.data());
                                         current_block = block;
                                         key_position = 0;
                                     }
                                     std::uint8_t discard[1024];
                                     if (offset > key_position) {
                                         arcfour_crypt(&cipher, offset - key_position, discard, discard);
                                         key_position = offset;
                                     }
                                     const std::size_t take = std::min(length - done, 1024 - offset);
                                     arcfour_crypt(&cipher, take, stream.data() + at, stream.data() + at);
                                     key_position += take;
                                     done += take;
                                 }
                             });
}

// The password is right when the 16-byte verifier and its hash, decrypted as one stream with the
// key of block 0, agree: the verifier hashes (with `hash`, of HashSize bytes) to that hash.
template <std::size_t HashSize, class Hash>
bool verifier_matches(std::span<const std::uint8_t> key, std::span<const std::uint8_t> verifier,
                      std::span<const std::uint8_t> verifier_hash, Hash hash) {
    arcfour_ctx cipher;
    arcfour_set_key(&cipher, key.size(), key.data());
    std::uint8_t check[16 + HashSize];
    std::memcpy(check, verifier.data(), 16);
    std::memcpy(check + 16, verifier_hash.data(), HashSize);
    arcfour_crypt(&cipher, sizeof check, check, check);
    std::uint8_t digest[HashSize];
    hash(check, 16, digest);
    return std::memcmp(digest, check + 16, HashSize) == 0;
}

Result<EncryptionScheme> decrypt_rc4_standard(std::span<std::uint8_t> stream, std::size_t start,
                                              ByteReader& body, std::u16string_view password) {
    auto salt = body.bytes(16);
    auto verifier = body.bytes(16);
    auto verifier_hash = body.bytes(16);
    if (!body.ok())
        return corrupt("the FILEPASS record is truncated");
    // H0 = MD5(password); the intermediate key is MD5 of 16 copies of (H0[0..5] + salt), cut to 5 bytes.
    auto password_bytes = utf16le(password);
    std::uint8_t h0[MD5_DIGEST_SIZE];
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, password_bytes.size(), password_bytes.data());
    md5_digest(&md5, sizeof h0, h0);
    std::uint8_t h1[MD5_DIGEST_SIZE];
    md5_init(&md5);
    for (int i = 0; i < 16; ++i) {
        md5_update(&md5, 5, h0);
        md5_update(&md5, 16, salt.data());
    }
    md5_digest(&md5, sizeof h1, h1);
    auto block_key = [&](std::uint32_t block) {
        std::array<std::uint8_t, 16> key;
        std::uint8_t input[9];
        std::memcpy(input, h1, 5);
        for (int i = 0; i < 4; ++i)
            input[5 + i] = std::uint8_t(block >> (8 * i));
        md5_ctx block_md5;
        md5_init(&block_md5);
        md5_update(&block_md5, sizeof input, input);
        md5_digest(&block_md5, key.size(), key.data());
        return key;
    };
    const auto md5_of = [](const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
        md5_ctx context;
        md5_init(&context);
        md5_update(&context, size, data);
        md5_digest(&context, MD5_DIGEST_SIZE, digest);
    };
    if (!verifier_matches<MD5_DIGEST_SIZE>(block_key(0), verifier, verifier_hash, md5_of))
        return wrong_password();
    rc4_decrypt(stream, start, block_key);
    return EncryptionScheme::Rc4;
}

Result<EncryptionScheme> decrypt_rc4_cryptoapi(std::span<std::uint8_t> stream, std::size_t start,
                                               ByteReader& body, std::u16string_view password) {
    body.skip(4); // flags
    const std::uint32_t header_size = body.u32();
    ByteReader header(body.bytes(std::min<std::size_t>(header_size, body.remaining())));
    header.skip(8); // flags, size of extra data
    const std::uint32_t algorithm = header.u32();
    header.skip(4); // hash algorithm: SHA-1 is the only one defined
    std::uint32_t key_bits = header.u32();
    if (!header.ok() || !body.ok())
        return corrupt("the FILEPASS record is truncated");
    if (algorithm != 0 && algorithm != 0x6801)
        return ReadError{ReadErrorKind::Unsupported, "the workbook is encrypted with an unsupported cipher"};
    if (key_bits == 0)
        key_bits = 40;
    if (key_bits < 40 || key_bits > 128 || key_bits % 8 != 0)
        return corrupt("the FILEPASS record gives an impossible key size (" + std::to_string(key_bits) +
                       " bits)");
    const std::uint32_t salt_size = body.u32();
    if (salt_size != 16)
        return corrupt("the FILEPASS record gives an impossible salt size");
    auto salt = body.bytes(16);
    auto verifier = body.bytes(16);
    const std::uint32_t hash_size = body.u32();
    auto verifier_hash = body.bytes(20);
    if (!body.ok() || hash_size != 20)
        return corrupt("the FILEPASS record is truncated");
    auto password_bytes = utf16le(password);
    std::uint8_t h0[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, 16, salt.data());
    sha1_update(&sha, password_bytes.size(), password_bytes.data());
    sha1_digest(&sha, sizeof h0, h0);
    auto block_key = [&](std::uint32_t block) {
        std::uint8_t block_bytes[4];
        for (int i = 0; i < 4; ++i)
            block_bytes[i] = std::uint8_t(block >> (8 * i));
        std::uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_ctx block_sha;
        sha1_init(&block_sha);
        sha1_update(&block_sha, sizeof h0, h0);
        sha1_update(&block_sha, 4, block_bytes);
        sha1_digest(&block_sha, sizeof digest, digest);
        // A 40-bit key is used as 128 bits with zeros after the five key bytes.
        std::vector<std::uint8_t> key(digest, digest + key_bits / 8);
        if (key_bits == 40)
            key.resize(16, 0);
        return key;
    };
    const auto sha1_of = [](const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
        sha1_ctx context;
        sha1_init(&context);
        sha1_update(&context, size, data);
        sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
    };
    if (!verifier_matches<SHA1_DIGEST_SIZE>(block_key(0), verifier, verifier_hash, sha1_of))
        return wrong_password();
    rc4_decrypt(stream, start, block_key);
    return EncryptionScheme::Rc4CryptoApi;
}

constexpr std::uint16_t k_xor_initial_code[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                                  0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                                  0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t k_xor_matrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};

std::uint8_t rotate_right(std::uint8_t value, int bits) {
    return std::uint8_t((value >> bits) | (value << (8 - bits)));
}

// The obfuscation works on a password of up to 15 single bytes.
std::string xor_password_bytes(std::u16string_view password) {
    std::string bytes;
    for (char16_t c : password.substr(0, 15))
        bytes.push_back(char((c & 0xFF) ? (c & 0xFF) : (c >> 8)));
    return bytes;
}

Result<EncryptionScheme> decrypt_xor(std::span<std::uint8_t> stream, std::size_t start, ByteReader& body,
                                     std::u16string_view password) {
    const std::uint16_t key = body.u16();
    const std::uint16_t verifier = body.u16();
    if (!body.ok())
        return corrupt("the FILEPASS record is truncated");
    const std::string bytes = xor_password_bytes(password);
    if (xor_password_key(bytes) != key || xor_password_verifier(bytes) != verifier)
        return wrong_password();
    const auto array = xor_obfuscation_array(bytes);
    // Each data byte is XORed with the array entry for (its stream position + the record's
    // length), then rotated right by five bits.
    for_each_encrypted_range(
        stream, start,
        [&](std::size_t position, std::size_t length, std::uint16_t, std::size_t record_length) {
            for (std::size_t i = 0; i < length; ++i) {
                const std::size_t at = position + i;
                std::uint8_t value = stream[at];
                value ^= array[(at + record_length) % 16];
                value = rotate_right(value, 5);
                stream[at] = value;
            }
        });
    return EncryptionScheme::Xor;
}

} // namespace

std::uint16_t xor_password_verifier(std::string_view password) {
    std::uint16_t verifier = 0;
    std::string array;
    array.push_back(char(password.size()));
    array.append(password);
    for (auto it = array.rbegin(); it != array.rend(); ++it) {
        const std::uint16_t high = (verifier & 0x4000) ? 1 : 0;
        verifier = std::uint16_t(((verifier << 1) & 0x7FFF) | high);
        verifier ^= std::uint8_t(*it);
    }
    return verifier ^ 0xCE4B;
}

std::uint16_t xor_password_key(std::string_view password) {
    if (password.empty())
        return 0;
    std::uint16_t key = k_xor_initial_code[password.size() - 1];
    int element = 0x68;
    for (auto it = password.rbegin(); it != password.rend(); ++it) {
        std::uint8_t c = std::uint8_t(*it);
        for (int bit = 0; bit < 7; ++bit) {
            if (c & 0x40)
                key ^= k_xor_matrix[element];
            c = std::uint8_t(c << 1);
            --element;
        }
    }
    return key;
}

std::vector<std::uint8_t> xor_obfuscation_array(std::string_view password) {
    static constexpr std::uint8_t k_pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                               0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
    std::vector<std::uint8_t> array(16, 0);
    const std::uint16_t key = xor_password_key(password);
    const std::uint8_t high = std::uint8_t(key >> 8), low = std::uint8_t(key & 0xFF);
    auto xor_ror = [](std::uint8_t a, std::uint8_t b) { return rotate_right(std::uint8_t(a ^ b), 1); };
    std::size_t index = password.size();
    if (index % 2 == 1) {
        array[index] = xor_ror(k_pad[0], high);
        --index;
        array[index] = xor_ror(std::uint8_t(password[password.size() - 1]), low);
    }
    while (index > 0) {
        --index;
        array[index] = xor_ror(std::uint8_t(password[index]), high);
        --index;
        array[index] = xor_ror(std::uint8_t(password[index]), low);
    }
    // Signed: for an even-length password the k_pad index steps past zero to -1.
    int pad_position = 15;
    int pad_index = 15 - int(password.size());
    while (pad_index > 0) {
        array[pad_position] = xor_ror(k_pad[pad_index], high);
        --pad_position;
        --pad_index;
        array[pad_position] = xor_ror(k_pad[pad_index], low);
        --pad_position;
        --pad_index;
    }
    return array;
}

Result<EncryptionScheme> decrypt_stream(std::span<std::uint8_t> stream, std::size_t filepass_offset,
                                        bool biff8, std::u16string_view password) {
    if (filepass_offset + 4 > stream.size())
        return corrupt("the FILEPASS record is truncated");
    const std::size_t length = load_u16(stream.data() + filepass_offset + 2);
    if (filepass_offset + 4 + length > stream.size())
        return corrupt("the FILEPASS record is truncated");
    ByteReader body(std::span<const std::uint8_t>(stream).subspan(filepass_offset + 4, length));
    const std::size_t start = filepass_offset + 4 + length;
    if (!biff8)
        return decrypt_xor(stream, start, body, password);
    const std::uint16_t type = body.u16();
    if (type == 0)
        return decrypt_xor(stream, start, body, password);
    if (type != 1)
        return ReadError{ReadErrorKind::Unsupported,
                         "the workbook is encrypted with an unknown scheme (" + std::to_string(type) + ")"};
    const std::uint16_t major = body.u16();
    body.skip(2);
    if (!body.ok())
        return corrupt("the FILEPASS record is truncated");
    if (major == 1)
        return decrypt_rc4_standard(stream, start, body, password);
    if (major >= 2 && major <= 4)
        return decrypt_rc4_cryptoapi(stream, start, body, password);
    return ReadError{ReadErrorKind::Unsupported,
                     "the workbook is encrypted with an unknown RC4 version (" + std::to_string(major) + ")"};
}

} // namespace sheetserver::xls
