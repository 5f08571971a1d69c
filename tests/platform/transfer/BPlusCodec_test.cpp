// CompuServe B Plus codec: packets, quoting, check values, transport
// parameters and the reader.
#include "transfer/BPlusCodec.h"

#include <QList>
#include <gtest/gtest.h>

using namespace BPlusCodec;

namespace {

struct Seen {
    Reader::Event event;
    char seq = 0;
    char type = 0;
    QByteArray body;
};

QList<Seen> readAll(Reader& r, const QByteArray& bytes)
{
    QList<Seen> got;
    for (char c : bytes) {
        const Reader::Event e = r.feed(c);
        if (e != Reader::Event::None)
            got << Seen{e, r.seq(), r.type(), e == Reader::Event::Packet ? r.body() : QByteArray()};
    }
    return got;
}

}  // namespace

TEST(BPlusCodec, ThePublishedSamplePacketHasItsCheckValues)
{
    // DLE B 7 T D A S . C ETX with the checksum 0x2A, or the CRC 0x57 0xFF.
    const QByteArray sum = encodePacket('7', 'T', "DAS.C", false, QuoteSet::defaults());
    EXPECT_EQ(sum, QByteArray("\x10" "B7TDAS.C\x03\x2A"));
    const QByteArray crc = encodePacket('7', 'T', "DAS.C", true, QuoteSet::defaults());
    EXPECT_EQ(crc, QByteArray("\x10" "B7TDAS.C\x03\x57\xFF"));
}

TEST(BPlusCodec, QuotingFollowsTheSet)
{
    QuoteSet q = QuoteSet::defaults();
    q.add(0x93);
    QByteArray out;
    for (char c : QByteArray("\x03\x05\x10\x11\x13\x15\x01\x93\x81" "A", 10))
        putQuoted(out, c, q);
    // Control characters come as DLE and the character plus 0x40; those
    // from 0x80 to 0x9F as DLE and the low five bits plus 0x60.
    EXPECT_EQ(out, QByteArray("\x10" "C" "\x10" "E" "\x10" "P" "\x10" "Q" "\x10" "S" "\x10" "U" "\x01" "\x10" "s" "\x81" "A"));
}

TEST(BPlusCodec, QuoteMasksMapBitsToCharacters)
{
    // The host set of the published description is the default set.
    EXPECT_TRUE(QuoteSet::fromMask({0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0}) == QuoteSet::defaults());
    const QuoteSet q = QuoteSet::fromMask({0x54, 0x00, 0xD4, 0x00, 0x40, 0x00, 0x50, 0x00});
    QList<int> chars;
    for (int c = 0; c < 256; ++c)
        if (q.has(static_cast<std::uint8_t>(c))) chars << c;
    EXPECT_EQ(chars, (QList<int>{0x01, 0x03, 0x05, 0x10, 0x11, 0x13, 0x15, 0x81, 0x91, 0x93}));
    EXPECT_EQ(QuoteSet::fromMask(q.mask()), q);
}

TEST(BPlusCodec, NegotiationTakesTheSmallerValuesCrosswiseForWindows)
{
    TransportParams host, term;
    host.ws = 1; host.wr = 1; host.bs = 8; host.cm = 1; host.dr = 1;
    host.q = {0x14, 0xD4, 0, 0, 0, 0, 0, 0};
    term.ws = 0; term.wr = 1; term.bs = 4; term.cm = 0; term.dr = 2;
    term.q = {0x54, 0x00, 0xD4, 0x00, 0x40, 0x00, 0x50, 0x00};
    const Agreed h = negotiate(host, TransportParams::decode(term.encode()));
    EXPECT_EQ(h.sendAhead, 1);     // the terminal takes one packet ahead
    EXPECT_EQ(h.receiveAhead, 0);  // and sends none ahead
    EXPECT_EQ(h.blockSize, 512);
    EXPECT_FALSE(h.crc);
    EXPECT_EQ(h.dr, 1);
    EXPECT_TRUE(h.quote.has(0x81));
    EXPECT_TRUE(h.quote.has(0x0B));
    EXPECT_FALSE(h.quote.has(0x0A));  // Q2 = 0xD4 of the host: 0x08 0x09 0x0B 0x0D
    const Agreed t = negotiate(term, TransportParams::decode(host.encode()));
    EXPECT_EQ(t.sendAhead, 0);
    EXPECT_EQ(t.receiveAhead, 1);
    EXPECT_TRUE(t.quote == h.quote);
}

TEST(BPlusCodec, MissingParametersCountAsZero)
{
    const TransportParams p = TransportParams::decode(QByteArray("\x01\x01\x08\x01\x02", 5));
    EXPECT_EQ(p.bs, 8);
    EXPECT_EQ(p.dr, 0);
    EXPECT_FALSE(p.hasQuoteSet);
    // Without Q1-Q8 the quoting level 2 adds 0x91 and 0x93.
    EXPECT_TRUE(p.quoteSet().has(0x93));
    EXPECT_FALSE(p.quoteSet().has(0x01));
}

TEST(BPlusCodec, ReaderTakesPacketsAndControlSequences)
{
    QByteArray body;
    for (int i = 0; i < 256; ++i) body += static_cast<char>(i);
    for (bool crc : {false, true}) {
        Reader r;
        r.setCrc(crc);
        const QByteArray wire = QByteArray(1, ENQ) + QByteArray(1, DLE) + "++" + ack('0') + "\x11"
                                + encodePacket('3', 'N', body, crc, QuoteSet::defaults()) + ack('3')
                                + QByteArray(1, DLE) + ";" + QByteArray(1, NAK)
                                + encodePacket('4', 'N', body, crc, QuoteSet::all()) + QByteArray(4, DLE);
        const QList<Seen> got = readAll(r, wire);
        ASSERT_EQ(got.size(), 9) << crc;
        EXPECT_EQ(got[0].event, Reader::Event::Enq);
        EXPECT_EQ(got[1].event, Reader::Event::PlusPlus);
        EXPECT_EQ(got[2].event, Reader::Event::Ack);
        EXPECT_EQ(got[2].seq, '0');
        EXPECT_EQ(got[3].event, Reader::Event::Packet);
        EXPECT_EQ(got[3].seq, '3');
        EXPECT_EQ(got[3].type, 'N');
        EXPECT_EQ(got[3].body, body);
        EXPECT_EQ(got[4].event, Reader::Event::Ack);
        EXPECT_EQ(got[5].event, Reader::Event::Wait);
        EXPECT_EQ(got[6].event, Reader::Event::Nak);
        EXPECT_EQ(got[7].event, Reader::Event::Packet);
        EXPECT_EQ(got[7].body, body);
        EXPECT_EQ(got[8].event, Reader::Event::PanicAbort);
    }
}

TEST(BPlusCodec, ACorruptedPacketFailsItsCheck)
{
    for (bool crc : {false, true}) {
        QByteArray wire = encodePacket('5', 'N', QByteArray(300, 'q'), crc, QuoteSet::defaults());
        wire[100] = 'r';
        Reader r;
        r.setCrc(crc);
        const QList<Seen> got = readAll(r, wire + encodePacket('5', 'N', "ok", crc, QuoteSet::defaults()));
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0].event, Reader::Event::BadPacket);
        EXPECT_EQ(got[1].event, Reader::Event::Packet);
        EXPECT_EQ(got[1].body, QByteArray("ok"));
    }
}

TEST(BPlusCodec, CrcOfResumeMatchesTheXmodemCrcStartedAtAllOnes)
{
    // CRC-16 with polynomial 0x1021 started at 0xFFFF: the CCITT-FALSE value.
    EXPECT_EQ(crc16("123456789", 9), 0x29B1);
}
