// The request check shared by libVelhub and the program: both sides compile this header, so
// the 256-byte table is the same on both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "velhub/velhub.h"

namespace velhub {

// A fixed permutation-like table; its values only have to agree between the two sides.
inline constexpr std::array<uint8_t, 256> makeCheckTable()
{
    std::array<uint8_t, 256> table{};
    uint32_t x = 0x2545F491u;
    for (size_t i = 0; i < table.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        table[i] = static_cast<uint8_t>((x >> 11) ^ i);
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> CheckTable = makeCheckTable();

inline uint32_t checkAdd(uint32_t sum, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        sum += CheckTable[bytes[i]];
    return sum;
}

inline uint32_t checkAddU32(uint32_t sum, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return checkAdd(sum, bytes, 4);
}

// Sum over the filter's 16 bytes, the callback address (its low 32 bits), the tag and the
// payload, in that order.
inline uint32_t requestCheck(const VelhubFilter& filter, VelhubCallback callback, uint32_t tag,
                             const uint8_t* payload, size_t payloadLength)
{
    uint32_t sum = 0;
    sum = checkAddU32(sum, filter.flags);
    sum = checkAddU32(sum, static_cast<uint32_t>(filter.vendorId) |
                               (static_cast<uint32_t>(filter.productId) << 16));
    sum = checkAddU32(sum, static_cast<uint32_t>(filter.usagePage) |
                               (static_cast<uint32_t>(filter.usage) << 16));
    sum = checkAddU32(sum, filter.reserved);
    sum = checkAddU32(sum, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback)));
    sum = checkAddU32(sum, tag);
    if (payload != nullptr)
        sum = checkAdd(sum, payload, payloadLength);
    return sum;
}

inline VelhubFilter makeFilter(uint16_t usagePage, uint16_t usage)
{
    return VelhubFilter{VELHUB_FILTER_FLAGS, VELHUB_VENDOR_ID, VELHUB_PRODUCT_ID, usagePage, usage, 0};
}

} // namespace velhub
