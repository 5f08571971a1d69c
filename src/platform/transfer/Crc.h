#pragma once
// Check sums of the transfer protocols.
#include <cstdint>
#include <cstddef>

namespace Xfer {

// CRC-16 of Xmodem/Zmodem (polynomial 0x1021, start 0, no final xor).
std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc = 0);
inline std::uint16_t crc16Byte(std::uint16_t crc, std::uint8_t b);
// CRC-32 of Zmodem (the one of zip; start and end inverted by the caller:
// crc32(p, n) gives the finished value).
std::uint32_t crc32Update(std::uint32_t state, const void* data, std::size_t n);
inline std::uint32_t crc32(const void* data, std::size_t n) { return ~crc32Update(0xFFFFFFFFu, data, n); }

extern const std::uint16_t kCrc16Table[256];
extern const std::uint32_t kCrc32Table[256];

inline std::uint16_t crc16Byte(std::uint16_t crc, std::uint8_t b)
{
    return static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
}
inline std::uint32_t crc32Byte(std::uint32_t state, std::uint8_t b)
{
    return kCrc32Table[(state ^ b) & 0xFF] ^ (state >> 8);
}

}  // namespace Xfer
