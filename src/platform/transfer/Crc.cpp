#include "Crc.h"

namespace Xfer {

namespace {

constexpr Crc16Tables makeCrc16()
{
    Crc16Tables r{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
        r.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            const std::uint16_t c = r.t[k - 1][i];
            r.t[k][i] = static_cast<std::uint16_t>((c << 8) ^ r.t[0][c >> 8]);
        }
    return r;
}

// A reflected check sum's tables (CRC-32 of Zmodem, Kermit's CRC-16).
template <typename T, typename W>
constexpr T makeReflected(W poly)
{
    T r{};
    for (int i = 0; i < 256; ++i) {
        W c = static_cast<W>(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? static_cast<W>((c >> 1) ^ poly) : static_cast<W>(c >> 1);
        r.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            const W c = r.t[k - 1][i];
            r.t[k][i] = static_cast<W>((c >> 8) ^ r.t[0][c & 0xFF]);
        }
    return r;
}

constexpr Crc16Tables kKermitTables = makeReflected<Crc16Tables, std::uint16_t>(0x8408);

inline std::uint32_t le32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

const Crc16Tables kCrc16Tables = makeCrc16();
const Crc32Tables kCrc32Tables = makeReflected<Crc32Tables, std::uint32_t>(0xEDB88320u);

std::uint32_t crc32Update(std::uint32_t s, const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = kCrc32Tables.t;
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t a = le32(p) ^ s;
        const std::uint32_t b = le32(p + 4);
        s = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24]
            ^ t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; n > 0; --n, ++p)
        s = crc32Byte(s, *p);
    return s;
}

std::uint16_t crc16Reflected(const void* data, std::size_t n, std::uint16_t s)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = kKermitTables.t;
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned a0 = p[0] ^ (s & 0xFF), a1 = p[1] ^ (s >> 8);
        s = static_cast<std::uint16_t>(t[7][a0] ^ t[6][a1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]]
                                       ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        s = static_cast<std::uint16_t>(t[0][(s ^ *p) & 0xFF] ^ (s >> 8));
    return s;
}

std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = kCrc16Tables.t;
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned a0 = p[0] ^ (crc >> 8), a1 = p[1] ^ (crc & 0xFF);
        crc = static_cast<std::uint16_t>(t[7][a0] ^ t[6][a1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]]
                                         ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = crc16Byte(crc, *p);
    return crc;
}

}  // namespace Xfer
