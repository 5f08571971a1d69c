// The protocols' check sums: the eight-bytes-a-step block functions give
// what the byte-at-a-time definitions give, whatever the length and start.
#include "transfer/Crc.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace Xfer;

namespace {

std::uint16_t crc16Bitwise(const std::uint8_t* p, std::size_t n, std::uint16_t c)
{
    for (std::size_t i = 0; i < n; ++i) {
        c ^= static_cast<std::uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
    }
    return c;
}

template <typename W>
W reflectedBitwise(const std::uint8_t* p, std::size_t n, W c, W poly)
{
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? static_cast<W>((c >> 1) ^ poly) : static_cast<W>(c >> 1);
    }
    return c;
}

}  // namespace

TEST(Crc, CheckValues)
{
    EXPECT_EQ(crc16("123456789", 9), 0x31C3);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc16Reflected("123456789", 9), 0x2189);
}

TEST(Crc, BlocksGiveTheBitwiseResultAtEveryLengthAndStart)
{
    std::mt19937 rng(7);
    std::vector<std::uint8_t> buf(1100);
    for (auto& b : buf)
        b = static_cast<std::uint8_t>(rng());
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1024, 1029}) {
            const std::uint8_t* p = buf.data() + start;
            const std::uint16_t seed16 = static_cast<std::uint16_t>(rng());
            const std::uint32_t seed32 = static_cast<std::uint32_t>(rng());
            EXPECT_EQ(crc16(p, n, seed16), crc16Bitwise(p, n, seed16)) << start << " " << n;
            EXPECT_EQ(crc32Update(seed32, p, n), reflectedBitwise<std::uint32_t>(p, n, seed32, 0xEDB88320u))
                << start << " " << n;
            EXPECT_EQ(crc16Reflected(p, n, seed16), reflectedBitwise<std::uint16_t>(p, n, seed16, 0x8408))
                << start << " " << n;
            std::uint16_t byByte = seed16;
            std::uint32_t byByte32 = seed32;
            for (std::size_t i = 0; i < n; ++i) {
                byByte = crc16Byte(byByte, p[i]);
                byByte32 = crc32Byte(byByte32, p[i]);
            }
            EXPECT_EQ(byByte, crc16Bitwise(p, n, seed16));
            EXPECT_EQ(byByte32, reflectedBitwise<std::uint32_t>(p, n, seed32, 0xEDB88320u));
        }
}
