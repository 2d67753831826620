/*
 * Parses saved-state text into at most bytesRead bytes without allocating. countOf reads the
 * decimal count before the first dot, sixBitsOf turns each later character into six bits, and
 * decode packs them into the blob, lowest bit first.
 */
#include "Lv2StateText.h"

#include <cstdint>
#include <cstring>

namespace lv2statetext
{
namespace
{
constexpr int noDigit = -1;

// The six bits a character stands for, or -1 for one outside the alphabet.
int sixBitsOf (char c) noexcept
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (c - '0');
    if (c == '+')
        return 63;
    return noDigit;
}

// The byte count before the dot: one to ten decimal digits.
std::optional<std::uint64_t> countOf (const char* digits, std::size_t length) noexcept
{
    // At most ten digits keep the count below 10^10, so count * 8 in decode cannot overflow; an
    // empty count, as in ".AB", is refused.
    if (length == 0 || length > 10)
        return std::nullopt;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (digits[i] < '0' || digits[i] > '9')
            return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t> (digits[i] - '0');
    }
    return count;
}
} // namespace

std::optional<Blob> decode (const char* text, std::size_t size) noexcept
{
    if (text == nullptr)
        return std::nullopt;
    // strnlen keeps every later read within size bytes even without a NUL; memchr takes the first
    // dot, and any later dot is a digit worth zero.
    const auto length = ::strnlen (text, size);
    const auto* dot = static_cast<const char*> (std::memchr (text, '.', length));
    if (dot == nullptr)
        return std::nullopt;

    const auto count = countOf (text, static_cast<std::size_t> (dot - text));
    const auto* characters = dot + 1;
    const auto numCharacters = length - static_cast<std::size_t> (characters - text);
    // The characters must carry count * 8 bits: "2.ABC" gives 18 bits for 16, but "2.AB" gives
    // only 12 and is refused.
    if (! count || *count * 8 > static_cast<std::uint64_t> (numCharacters) * 6)
        return std::nullopt;

    Blob blob;
    blob.size = static_cast<std::size_t> (*count < bytesRead ? *count : bytesRead);
    for (std::size_t k = 0; k < numCharacters; ++k)
    {
        const auto bits = sixBitsOf (characters[k]);
        if (bits == noDigit)
            return std::nullopt;
        for (std::size_t j = 0; j < 6; ++j)
        {
            const auto bit = k * 6 + j;
            // Character k fills bits 6k to 6k+5 into byte bit / 8: in "1.B.", 'B' is 2, so bit 1
            // of byte 0 is set, giving 0x02.
            if (bit < blob.size * 8 && (bits & (1 << j)) != 0)
                blob.bytes[bit / 8] = static_cast<unsigned char> (blob.bytes[bit / 8] | (1u << (bit % 8)));
        }
    }
    return blob;
}
} // namespace lv2statetext
