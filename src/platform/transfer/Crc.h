#pragma once
// Check sums of the transfer protocols. The block functions take eight
// bytes a step (eight tables, "slicing by eight"); the byte functions are
// for the few bytes around a block.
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
// CRC-CCITT as Kermit uses it (reflected polynomial 0x8408, start 0).
std::uint16_t crc16Reflected(const void* data, std::size_t n, std::uint16_t crc = 0);

// Row k of a table: the check sum of a byte followed by k zero bytes.
struct Crc16Tables { std::uint16_t t[8][256]; };
struct Crc32Tables { std::uint32_t t[8][256]; };
extern const Crc16Tables kCrc16Tables;
extern const Crc32Tables kCrc32Tables;

inline std::uint16_t crc16Byte(std::uint16_t crc, std::uint8_t b)
{
    return static_cast<std::uint16_t>((crc << 8) ^ kCrc16Tables.t[0][((crc >> 8) ^ b) & 0xFF]);
}
inline std::uint32_t crc32Byte(std::uint32_t state, std::uint8_t b)
{
    return kCrc32Tables.t[0][(state ^ b) & 0xFF] ^ (state >> 8);
}

}  // namespace Xfer
