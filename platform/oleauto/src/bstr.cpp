// Layout of an automation string: [uint32 byte count][UTF-16 characters][UTF-16 terminator]; the
// BSTR points at the first character. A string made to be shared (bstr_shared_from_u16) has a
// count of its owners before that, [uint32 owners][uint32 byte count | k_shared_flag]..., so that
// the strings every caller makes cost no more than before and SysFreeString tells the two apart by
// the flag. The count is atomic because owners free their references from any thread.
//
// A string made in a block (BstrBlocks) has the distance back to its block's start before its
// count, [uint32 distance][uint32 byte count | k_block_flag]..., and the block starts with an
// atomic count of the strings it holds. While its maker fills it, the count holds a bias larger
// than any block's strings instead, from which strings freed early are taken; the maker swaps the
// bias for the strings it made when it moves on, so making a string costs no atomic write.
#include "oleauto/bstr.h"

#include "string_cache.h"

#include "text/utf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr size_t k_count_size = sizeof(std::uint32_t);
constexpr size_t k_owners_size = sizeof(std::uint32_t);
constexpr std::uint32_t k_shared_flag = 0x80000000u;
constexpr std::uint32_t k_block_flag = oleauto::BstrBlocks::k_block_flag;
constexpr std::uint32_t k_flags = k_shared_flag | k_block_flag;
// Keeps the byte count below the flags and the allocation inside 32 bits.
constexpr size_t k_max_bytes = k_block_flag - 64;

constexpr size_t k_block_bytes = oleauto::BstrBlocks::k_block_bytes;
// The block's count takes the first boundary of its strings.
constexpr size_t k_block_header = oleauto::BstrBlocks::k_block_alignment;
// More than the strings a block can hold (one per k_block_alignment * 2 bytes at least).
constexpr std::uint32_t k_maker_bias = 1u << 30;

std::uint32_t count_word(BSTR text) {
    std::uint32_t count;
    std::memcpy(&count, reinterpret_cast<char*>(text) - k_count_size, k_count_size);
    return count;
}

std::uint32_t byte_count(BSTR text) {
    return count_word(text) & ~k_flags;
}

bool made_in_block(BSTR text) {
    return (count_word(text) & k_block_flag) != 0;
}

std::atomic_ref<std::uint32_t> strings_of_block(char* block) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(block));
}

// Gives up `references` to a block (a string's, or its maker's bias less the strings it made);
// the last frees it.
void release_block(char* block, std::uint32_t references = 1) {
    if (strings_of_block(block).fetch_sub(references, std::memory_order_acq_rel) == references)
        std::free(block);
}

char* block_holding(BSTR text) {
    std::uint32_t distance;
    std::memcpy(&distance, reinterpret_cast<char*>(text) - 2 * k_count_size, k_count_size);
    return reinterpret_cast<char*>(text) - 2 * k_count_size - distance;
}

bool made_shared(BSTR text) {
    return (count_word(text) & k_shared_flag) != 0;
}

// The memory of a string with one owner (not made in a block nor to be shared): its count, its
// characters, a terminator and, for an odd count, one more byte.
size_t own_allocation(UINT bytes) {
    return k_count_size + bytes + sizeof(OLECHAR) + 1;
}

// `prefix`: k_count_size, or k_owners_size + k_count_size for a string made to be shared. A string
// with one owner may come from the thread's cache of freed ones, to which SysFreeString gives it.
BSTR allocate(UINT bytes, size_t prefix) {
    if (bytes > k_max_bytes)
        return nullptr;
    char* block;
    if (prefix == k_count_size) {
        const size_t size = own_allocation(bytes);
        block = static_cast<char*>(oleauto::string_cache::take(size));
        if (!block)
            block = static_cast<char*>(std::malloc(oleauto::string_cache::allocation_size(size)));
    } else {
        block = static_cast<char*>(std::malloc(prefix + bytes + sizeof(OLECHAR) + 1));
    }
    if (!block)
        return nullptr;
    std::uint32_t count = bytes;
    if (prefix > k_count_size) {
        const std::uint32_t owners = 1;
        std::memcpy(block, &owners, k_owners_size);
        count |= k_shared_flag;
    }
    std::memcpy(block + prefix - k_count_size, &count, k_count_size);
    // Terminate at the byte count and, for odd counts, on the following character too.
    std::memset(block + prefix + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + prefix);
}

BSTR allocate(UINT bytes) {
    return allocate(bytes, k_count_size);
}

char* block_of(BSTR text) {
    return reinterpret_cast<char*>(text) - k_count_size - (made_shared(text) ? k_owners_size : 0);
}

// Kept apart so that SysFreeString's path into the cache needs no frame.
[[gnu::noinline]] void free_plain(char* block) {
    std::free(block);
}

// Only for a string made to be shared. The block is malloc's, so its first word is aligned for an
// atomic.
std::atomic_ref<std::uint32_t> owners_of(BSTR text) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(block_of(text)));
}

// Replaces *target with a new string of `length` characters copied from text (which may lie in
// the old string); the old one loses this owner. 0, changing nothing, when memory runs out.
INT reallocate(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target)
        return 0;
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh)
        return 0;
    SysFreeString(*target);
    *target = fresh;
    return 1;
}
} // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    size_t length = std::char_traits<char16_t>::length(text);
    if (length > k_max_bytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > k_max_bytes / sizeof(OLECHAR))
        return nullptr;
    BSTR out = allocate(length * static_cast<UINT>(sizeof(OLECHAR)));
    if (out && text)
        std::memcpy(out, text, length * sizeof(OLECHAR));
    return out;
}

BSTR SysAllocStringByteLen(const char* data, UINT bytes) {
    BSTR out = allocate(bytes);
    if (out && data)
        std::memcpy(out, data, bytes);
    return out;
}

void SysFreeString(BSTR text) {
    if (!text)
        return;
    if (made_in_block(text)) {
        release_block(block_holding(text));
        return;
    }
    if (made_shared(text)) {
        // A sole owner needs no atomic write: nobody else can reach the string.
        auto owners = owners_of(text);
        if (owners.load(std::memory_order_acquire) != 1 &&
            owners.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        std::free(block_of(text));
        return;
    }
    char* block = block_of(text);
    if (!oleauto::string_cache::keep(block, own_allocation(byte_count(text))))
        free_plain(block);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!text)
        return reallocate(target, nullptr, 0);
    const size_t length = std::char_traits<char16_t>::length(text);
    if (length > k_max_bytes / sizeof(OLECHAR))
        return 0;
    return reallocate(target, text, static_cast<UINT>(length));
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    return reallocate(target, text, length);
}

UINT SysStringLen(BSTR text) {
    return text ? byte_count(text) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR text) {
    return text ? byte_count(text) : 0;
}
}

namespace oleauto {

std::u16string u16_from_utf8(std::string_view utf8) {
    return text::utf16_from_utf8(utf8);
}

std::string utf8_from_u16(std::u16string_view text) {
    return text::utf8_from_utf16(text);
}

bool is_well_formed_u16(std::u16string_view text) {
    return text::is_well_formed_utf16(text);
}

BSTR bstr_from_u16(std::u16string_view text) {
    if (text.size() > k_max_bytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR bstr_from_utf8(std::string_view utf8) {
    return bstr_from_u16(u16_from_utf8(utf8));
}

BSTR bstr_copy(BSTR text) {
    if (!text)
        return nullptr;
    const std::uint32_t bytes = byte_count(text);
    BSTR out = allocate(bytes);
    if (out)
        std::memcpy(out, text, bytes);
    return out;
}

BSTR bstr_shared_from_u16(std::u16string_view text) {
    if (text.size() > k_max_bytes / sizeof(OLECHAR))
        return nullptr;
    BSTR out = allocate(static_cast<UINT>(text.size() * sizeof(OLECHAR)), k_owners_size + k_count_size);
    if (out)
        std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
    return out;
}

BSTR bstr_share(BSTR text, std::uint32_t more_owners) {
    if (!text || more_owners == 0)
        return text;
    if (!made_shared(text))
        return nullptr;
    owners_of(text).fetch_add(more_owners, std::memory_order_relaxed);
    return text;
}

bool bstr_is_shared(BSTR text) {
    return text && made_shared(text);
}

BstrBlocks::~BstrBlocks() {
    if (m_block)
        release_block(m_block, k_maker_bias - m_made);
}

BSTR BstrBlocks::make_elsewhere(const void* data, UINT bytes) {
    if (bytes > k_largest_in_block) {
        BSTR own = allocate(bytes);
        if (own && data)
            std::memcpy(own, data, bytes);
        return own;
    }
    char* fresh = static_cast<char*>(std::malloc(k_block_bytes));
    if (!fresh)
        return nullptr;
    new (fresh) std::uint32_t(k_maker_bias);
    if (m_block)
        release_block(m_block, k_maker_bias - m_made);
    m_block = fresh;
    m_used = k_block_header;
    m_made = 0;
    return make(data, bytes);
}

std::size_t bstr_strings_kept() {
    std::size_t kept = 0;
    for (std::uint16_t count : string_cache::t_cache.counts)
        kept += count;
    return kept;
}

BstrReleaser::~BstrReleaser() {
    if (m_owed)
        release_block(m_block, m_owed);
}

void BstrReleaser::switch_block(char* block) {
    if (m_owed)
        release_block(m_block, m_owed);
    m_block = block;
    m_owed = 0;
}

} // namespace oleauto
