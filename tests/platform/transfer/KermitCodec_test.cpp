// Kermit packet codec: framing, block checks, send-init negotiation and
// the encoding of file data.
#include "transfer/KermitCodec.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace KermitCodec;

namespace {

QByteArray allBytes(int repeat = 1)
{
    QByteArray b;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
}

// Feeds bytes to a reader; returns the packets and counts the bad ones.
QList<Packet> readAll(PacketReader& r, const QByteArray& bytes, int* bad = nullptr)
{
    QList<Packet> got;
    for (char c : bytes) {
        const auto res = r.feed(c);
        if (res == PacketReader::Result::Packet) got << r.packet();
        if (res == PacketReader::Result::BadPacket && bad) ++*bad;
    }
    return got;
}

}  // namespace

TEST(KermitCodec, CrcMatchesTheKermitCheckValue)
{
    EXPECT_EQ(crc16Kermit("123456789", 9), 0x2189);
}

TEST(KermitCodec, BlockCheckOneFoldsTheHighBits)
{
    // An ACK with sequence 0 and no data: "# Y" sums to 156.
    const QByteArray p = encodePacket(Packet{'Y', 0, {}}, 1, 0);
    EXPECT_EQ(p, QByteArray("\x01# Y>"));
}

TEST(KermitCodec, PacketsRoundTripForEveryCheckTypeAndLength)
{
    for (int ct = 1; ct <= 3; ++ct) {
        for (int len : {0, 1, 88, 89, 90, 91, 92, 500, 4000, 9000}) {
            QByteArray data;
            for (int i = 0; i < len; ++i) data += static_cast<char>(33 + (i * 7) % 90);
            const Packet p{'D', (len + ct) & 63, data};
            const QByteArray wire = encodePacket(p, ct);
            PacketReader r;
            r.setCheckType(ct);
            int bad = 0;
            const QList<Packet> got = readAll(r, wire, &bad);
            ASSERT_EQ(got.size(), 1) << "check " << ct << " length " << len;
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(got[0].type, 'D');
            EXPECT_EQ(got[0].seq, p.seq);
            EXPECT_EQ(got[0].data, data);
            // Long packets are used exactly when a normal one cannot hold the data.
            EXPECT_EQ(wire[1] == ' ', 2 + len + ct > 94);
        }
    }
}

TEST(KermitCodec, ACorruptedPacketIsReportedAndTheNextOneStillArrives)
{
    QByteArray data(300, 'x');
    QByteArray wire = encodePacket(Packet{'D', 5, data}, 3);
    QByteArray bad = wire;
    bad[50] = 'y';
    PacketReader r;
    r.setCheckType(3);
    int nbad = 0;
    QList<Packet> got = readAll(r, bad + wire, &nbad);
    EXPECT_EQ(nbad, 1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, data);
}

TEST(KermitCodec, AMarkRestartsAPacketThatWasCutShort)
{
    const QByteArray a = encodePacket(Packet{'D', 1, QByteArray(60, 'a')}, 2);
    const QByteArray b = encodePacket(Packet{'D', 2, QByteArray(60, 'b')}, 2);
    PacketReader r;
    r.setCheckType(2);
    const QList<Packet> got = readAll(r, a.left(30) + "noise" + b);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].seq, 2);
}

TEST(KermitCodec, ParityBitsAreStrippedOnASevenBitLine)
{
    QByteArray wire = encodePacket(Packet{'Y', 3, "abc"}, 1);
    for (char& c : wire) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (__builtin_popcount(u) & 1) c = static_cast<char>(u | 0x80);  // even parity
    }
    PacketReader r;
    r.setStripParity(true);
    const QList<Packet> got = readAll(r, wire);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, QByteArray("abc"));
}

TEST(KermitCodec, InitParametersRoundTrip)
{
    Params p;
    p.maxl = 90; p.time = 11; p.npad = 2; p.padc = 0; p.eol = '\r'; p.qctl = '#'; p.qbin = '&';
    p.chkt = 2; p.rept = '~'; p.longPackets = true; p.attributes = true; p.window = 1; p.maxLong = 2500;
    const Params q = decodeInit(encodeInit(p));
    EXPECT_EQ(q.maxl, 90);
    EXPECT_EQ(q.time, 11);
    EXPECT_EQ(q.npad, 2);
    EXPECT_EQ(q.eol, '\r');
    EXPECT_EQ(q.qctl, '#');
    EXPECT_EQ(q.qbin, '&');
    EXPECT_EQ(q.chkt, 2);
    EXPECT_EQ(q.rept, '~');
    EXPECT_TRUE(q.longPackets);
    EXPECT_TRUE(q.attributes);
    EXPECT_FALSE(q.slidingWindows);
    EXPECT_EQ(q.maxLong, 2500);
}

TEST(KermitCodec, AShortInitStringTakesTheDefaults)
{
    const Params q = decodeInit("~* @-#");  // MAXL TIME NPAD PADC EOL QCTL only
    EXPECT_EQ(q.maxl, 94);
    EXPECT_EQ(q.chkt, 1);
    EXPECT_EQ(q.qbin, 'N');
    EXPECT_FALSE(q.longPackets);
    EXPECT_FALSE(q.attributes);
}

TEST(KermitCodec, NegotiationFollowsTheProtocolRules)
{
    struct Case { char mineQbin, theirQbin; int mineChk, theirChk; char want; int chk; };
    const Case cases[] = {
        {'Y', '&', 3, 3, '&', 3},  // they ask for 8th-bit prefixing, we agree
        {'&', 'Y', 3, 1, '&', 1},  // we ask, they agree; their block check answer stands
        {'Y', 'Y', 2, 2, 0, 2},    // nobody needs it
        {'&', 'N', 3, 3, 0, 3},    // they refuse
        {'N', '&', 1, 3, 0, 3},
    };
    for (const Case& c : cases) {
        Params a, b;
        a.qbin = c.mineQbin; b.qbin = c.theirQbin; a.chkt = c.mineChk; b.chkt = c.theirChk;
        a.maxLong = 4096; b.maxLong = 2000;
        const Session s = negotiate(a, b);
        EXPECT_EQ(s.qbin, c.want);
        EXPECT_EQ(s.checkType, c.chk);
        EXPECT_TRUE(s.longPackets);
        EXPECT_EQ(s.sendMax, 2000);
        EXPECT_EQ(s.rept, '~');
    }
    Params a, b;
    b.longPackets = false; b.maxl = 80; b.rept = ' ';
    const Session s = negotiate(a, b);
    EXPECT_FALSE(s.longPackets);
    EXPECT_EQ(s.sendMax, 80);
    EXPECT_EQ(s.rept, 0);
}

TEST(KermitCodec, DataRoundTripsWithEveryPrefixingChoice)
{
    QByteArray input = allBytes(3) + QByteArray(200, 'A') + QByteArray(5, '#') + QByteArray(7, '\0')
                       + QByteArray(3, '~') + QByteArray(9, '\xff');
    QByteArray rnd(20000, 0);
    QRandomGenerator gen(7);
    for (char& c : rnd) c = static_cast<char>(gen.bounded(256));
    input += rnd;
    for (char qbin : {char(0), '&'}) {
        for (char rept : {char(0), '~'}) {
            Session s;
            s.qbin = qbin;
            s.rept = rept;
            QByteArray decoded;
            int pos = 0;
            while (pos < input.size()) {
                QByteArray field;
                const int used = encodeData(input.constData() + pos, input.size() - pos, 90, s, field);
                ASSERT_GT(used, 0);
                ASSERT_LE(field.size(), 90);
                for (char c : field) {
                    const unsigned char u = static_cast<unsigned char>(c);
                    // No control character travels unprefixed; with 8th-bit
                    // prefixing nothing has the 8th bit set.
                    ASSERT_FALSE((u & 0x7F) < 32 || (u & 0x7F) == 127) << int(u);
                    if (qbin) {
                        ASSERT_LT(u, 128);
                    }
                }
                ASSERT_TRUE(decodeData(field, s, decoded));
                pos += used;
            }
            EXPECT_EQ(decoded, input) << "qbin " << int(qbin) << " rept " << int(rept);
        }
    }
}

TEST(KermitCodec, RepeatCountsShortenRuns)
{
    Session s;
    s.rept = '~';
    QByteArray field;
    const QByteArray run(50, 'z');
    encodeData(run.constData(), run.size(), 90, s, field);
    EXPECT_EQ(field, QByteArray("~") + tochar(50) + 'z');
}

TEST(KermitCodec, MalformedDataIsRefused)
{
    Session s;
    s.rept = '~';
    QByteArray out;
    EXPECT_FALSE(decodeData("ab#", s, out));
    EXPECT_FALSE(decodeData("~", s, out));
}

TEST(KermitCodec, AttributesCarrySizeAndDate)
{
    const qint64 t = QDateTime(QDate(2024, 7, 15), QTime(13, 45, 10)).toSecsSinceEpoch();
    const Attributes a = decodeAttributes(encodeAttributes(123456, t));
    EXPECT_EQ(a.size, 123456);
    ASSERT_TRUE(a.mtimeSecs.has_value());
    EXPECT_EQ(*a.mtimeSecs, t);
    // As C-Kermit sends them: type, date, K size, byte size, system.
    const QByteArray ck = QByteArray("\"") + tochar(2) + "B8" + "#" + tochar(17) + "20240102 03:04:05" + "!" + tochar(1)
                          + "1" + "1" + tochar(3) + "900" + "." + tochar(2) + "U8";
    const Attributes b = decodeAttributes(ck);
    EXPECT_EQ(b.size, 900);
    ASSERT_TRUE(b.mtimeSecs.has_value());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*b.mtimeSecs).toString("yyyyMMdd HH:mm:ss"), "20240102 03:04:05");
}

TEST(KermitCodec, CautiousPrefixingLeavesHarmlessControlsBareAndStillRoundTrips)
{
    const QByteArray input = allBytes(2);
    Session s;
    s.cautious = true;
    QByteArray field, decoded;
    int pos = 0;
    while (pos < input.size()) {
        field.clear();
        pos += encodeData(input.constData() + pos, input.size() - pos, 200, s, field);
        for (char c : field) {
            const unsigned char u = static_cast<unsigned char>(c);
            // The mark, CR, flow control, Ctrl-C, DEL and their 8-bit twins never go bare.
            for (unsigned char bad : {0, 1, 3, 13, 17, 19, 127, 129, 141, 145, 147, 255})
                ASSERT_NE(u, bad);
        }
        ASSERT_TRUE(decodeData(field, s, decoded));
    }
    EXPECT_EQ(decoded, input);
    QByteArray tab;
    encodeData("\t\n", 2, 10, s, tab);
    EXPECT_EQ(tab, QByteArray("\t\n"));
}

// The "what am I" field after the checkpoint fields says whether a Kermit
// streams: G-Kermit does, C-Kermit on a serial line does not, and an init
// without the field never does. Ours says it when asked to.
TEST(KermitCodec, SendInitSaysWhetherItStreams)
{
    const Params gkermit = decodeInit(R"(~' @-#Y3~*!J*0+++J"U1A)");
    EXPECT_TRUE(gkermit.whatami);
    EXPECT_TRUE(gkermit.streaming);
    EXPECT_EQ(gkermit.maxLong, 4000);
    const Params ckermit = decodeInit(R"(~/ @-#Y3~^>J)0___B"U1A<)");
    EXPECT_TRUE(ckermit.whatami);
    EXPECT_FALSE(ckermit.streaming);
    EXPECT_EQ(ckermit.window, 30);
    const Params old = decodeInit("~' @-#Y3~.(K+");
    EXPECT_FALSE(old.whatami);
    EXPECT_FALSE(old.streaming);
    Params mine;
    for (bool streaming : {true, false}) {
        mine.streaming = streaming;
        const Params back = decodeInit(encodeInit(mine));
        EXPECT_TRUE(back.whatami);
        EXPECT_EQ(back.streaming, streaming);
        EXPECT_EQ(negotiate(mine, gkermit).streaming, streaming);
        EXPECT_FALSE(negotiate(mine, ckermit).streaming);
    }
    mine.streaming = true;
    mine.slidingWindows = true;
    mine.window = 8;
    EXPECT_EQ(negotiate(mine, gkermit).window, 1);
}
