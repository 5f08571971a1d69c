// Kermit sender and receiver back to back: batches, negotiation variants,
// a noisy line, skip and cancel, unsafe names, time-outs.
#include "EnginePair.h"
#include "transfer/KermitEngine.h"
#include "transfer/KermitCodec.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Xfer;
using namespace EnginePairTest;
using KermitCodec::kMark;

namespace {

struct Batch {
    Side sender, receiver;
    QStringList names;
    void files(const QList<std::pair<QString, QByteArray>>& set)
    {
        QStringList paths;
        for (const auto& [name, bytes] : set) {
            putFile(sender.path(name), bytes);
            paths << sender.path(name);
            names << name;
        }
        sender.host.setSendFiles(paths);
    }
    void expectDelivered()
    {
        for (const QString& n : names)
            EXPECT_EQ(readFile(receiver.path(n)), readFile(sender.path(n))) << n.toStdString();
    }
};

// Without streaming unless asked: the other tests are about recovery,
// which streaming does without.
KermitEngine::Options opts(int check = 3, int len = 4096, bool seven = false, bool streaming = false)
{
    KermitEngine::Options o;
    o.checkType = check;
    o.packetLength = len;
    o.sevenBit = seven;
    o.timeoutSecs = 2;
    o.streaming = streaming;
    return o;
}

// The packets of one type a side sent.
int packetsOfType(const QByteArray& wire, char type)
{
    int n = 0;
    for (qsizetype i = wire.indexOf(kMark); i >= 0; i = wire.indexOf(kMark, i + 1))
        if (i + 3 < wire.size() && wire[i + 3] == type)
            ++n;
    return n;
}

}  // namespace

TEST(KermitEngine, ABatchArrivesWholeWithItsDates)
{
    Batch t;
    auto set = fileSet();
    set << std::make_pair(QString("name with blanks.txt"), QByteArray("hello\r\nworld\n"));
    t.files(set);
    const QDateTime when = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9));
    for (const auto& [name, bytes] : set) {
        QFile f(t.sender.path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    KermitEngine s(Direction::Send, t.sender.host, opts());
    KermitEngine r(Direction::Receive, t.receiver.host, opts());
    Line ab, ba;
    run(s, r, ab, ba);
    ASSERT_TRUE(s.finished());
    ASSERT_TRUE(r.finished());
    EXPECT_EQ(s.result(), 0) << s.message().toStdString();
    EXPECT_EQ(r.result(), 0) << r.message().toStdString();
    EXPECT_EQ(r.filesDone(), set.size());
    t.expectDelivered();
    EXPECT_EQ(QFileInfo(t.receiver.path("random.bin")).lastModified(), when);
    EXPECT_TRUE(r.session().longPackets);
    EXPECT_EQ(r.session().checkType, 3);
    // Receiver steps: waiting, preparing, starting, (transferring,) transferred.
    EXPECT_EQ(t.receiver.steps.mid(0, 5), (QList<int>{1, 2, 3, 7, 1}));  // the empty file first
    EXPECT_EQ(t.receiver.steps.mid(5, 5), (QList<int>{2, 3, 4, 7, 1}));
    EXPECT_EQ(t.receiver.steps.count(7), set.size());
}

TEST(KermitEngine, NegotiationVariantsDeliverTheSameBytes)
{
    struct Case { int senderCheck, receiverCheck, senderLen, receiverLen; bool senderSeven, receiverSeven; };
    const Case cases[] = {
        {1, 1, 4096, 4096, false, false},
        {2, 2, 90, 4096, false, false},   // sender without long packets
        {1, 3, 4096, 500, false, false},  // the receiver takes the sender's block check
        {3, 3, 4096, 4096, true, false},  // a 7-bit sender asks for 8th-bit prefixing
        {2, 2, 1000, 1000, false, true},  // a 7-bit receiver asks for it
    };
    for (const Case& c : cases) {
        Batch t;
        t.files({{"every.bin", fileSet()[7].second}, {"rnd.bin", randomBytes(20000, 9)}});
        KermitEngine s(Direction::Send, t.sender.host, opts(c.senderCheck, c.senderLen, c.senderSeven));
        KermitEngine r(Direction::Receive, t.receiver.host, opts(c.receiverCheck, c.receiverLen, c.receiverSeven));
        Line ab, ba;
        run(s, r, ab, ba);
        EXPECT_EQ(s.result(), 0);
        EXPECT_EQ(r.result(), 0);
        t.expectDelivered();
        EXPECT_EQ(r.session().qbin != 0, c.senderSeven || c.receiverSeven);
        EXPECT_EQ(s.session().checkType, c.senderCheck);
        EXPECT_EQ(r.session().checkType, c.senderCheck);
    }
}

TEST(KermitEngine, ASevenBitLineWithParityStillDeliversEightBitData)
{
    Batch t;
    t.files({{"every.bin", fileSet()[7].second}, {"rnd.bin", randomBytes(5000, 11)}});
    KermitEngine s(Direction::Send, t.sender.host, opts(3, 2000, true));
    KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 2000, false));
    QRandomGenerator g(3);
    qint64 now = 0;
    s.start(now);
    r.start(now);
    auto parity = [](QByteArray b) {
        for (char& c : b) {
            const unsigned char u = static_cast<unsigned char>(c);
            EXPECT_LT(u, 128u) << "8-bit byte on a 7-bit line";
            if (__builtin_popcount(u & 0x7F) & 1)
                c = static_cast<char>(u | 0x80);  // even parity
        }
        return b;
    };
    while (!(s.finished() && r.finished()) && now < 100000) {
        const QByteArray x = s.takeOutput();
        const QByteArray y = r.takeOutput();
        if (!x.isEmpty()) r.feed(parity(x), now);
        if (!y.isEmpty()) s.feed(parity(y), now);
        if (x.isEmpty() && y.isEmpty()) {
            now += 50;
            s.tick(now, 0);
            r.tick(now, 0);
        }
    }
    EXPECT_EQ(s.result(), 0);
    EXPECT_EQ(r.result(), 0);
    EXPECT_TRUE(r.sevenBit());  // recognised from the parity bits
    t.expectDelivered();
}

TEST(KermitEngine, ANoisyLineStillDeliversWholeFiles)
{
    for (quint32 seed : {1u, 2u, 3u}) {
        Batch t;
        t.files({{"a.bin", randomBytes(60000, seed)}, {"every.bin", fileSet()[7].second}, {"empty", {}}});
        KermitEngine s(Direction::Send, t.sender.host, opts(3, 1000));
        KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 1000));
        Line ab{2000, seed}, ba{300, seed + 5};
        run(s, r, ab, ba);
        EXPECT_GT(ab.errors + ba.errors, 10);
        EXPECT_EQ(s.result(), 0) << s.message().toStdString();
        EXPECT_EQ(r.result(), 0) << r.message().toStdString();
        t.expectDelivered();
    }
}

TEST(KermitEngine, SkipLeavesTheExistingFileAndTheBatchGoesOn)
{
    Batch t;
    t.files({{"keep.bin", randomBytes(3000, 1)}, {"next.bin", randomBytes(3000, 2)}});
    putFile(t.receiver.path("keep.bin"), "old contents");
    t.receiver.prepare = [](IncomingFile& f, QString&) {
        return f.name == "keep.bin" ? Answer::Skip : Answer::Receive;
    };
    KermitEngine s(Direction::Send, t.sender.host, opts());
    KermitEngine r(Direction::Receive, t.receiver.host, opts());
    Line ab, ba;
    run(s, r, ab, ba);
    EXPECT_EQ(s.result(), 0);
    EXPECT_EQ(r.result(), 0);
    EXPECT_EQ(readFile(t.receiver.path("keep.bin")), "old contents");
    EXPECT_EQ(readFile(t.receiver.path("next.bin")), readFile(t.sender.path("next.bin")));
    EXPECT_TRUE(t.receiver.steps.contains(int(Skipping)));
    EXPECT_TRUE(t.sender.steps.contains(int(Skipping)));
}

TEST(KermitEngine, ResumeKeepsWhatIsThereAndAddsTheRest)
{
    Batch t;
    const QByteArray whole = randomBytes(10000, 4);
    t.files({{"part.bin", whole}});
    putFile(t.receiver.path("part.bin"), whole.left(4321));
    t.receiver.prepare = [](IncomingFile&, QString&) { return Answer::Resume; };
    KermitEngine s(Direction::Send, t.sender.host, opts());
    KermitEngine r(Direction::Receive, t.receiver.host, opts());
    Line ab, ba;
    run(s, r, ab, ba);
    EXPECT_EQ(r.result(), 0);
    EXPECT_EQ(readFile(t.receiver.path("part.bin")), whole);
}

TEST(KermitEngine, CancelAtPreparingFileEndsBothSides)
{
    Batch t;
    t.files({{"x.bin", randomBytes(3000, 1)}});
    putFile(t.receiver.path("x.bin"), "existing");
    t.receiver.prepare = [](IncomingFile&, QString&) { return Answer::Cancel; };
    KermitEngine s(Direction::Send, t.sender.host, opts());
    KermitEngine r(Direction::Receive, t.receiver.host, opts());
    Line ab, ba;
    run(s, r, ab, ba);
    EXPECT_EQ(r.result(), -1);
    EXPECT_EQ(s.result(), -1);  // the E packet reached the sender
    EXPECT_EQ(readFile(t.receiver.path("x.bin")), "existing");
    EXPECT_EQ(t.receiver.steps.last(), int(Aborted));
    EXPECT_EQ(t.sender.steps.last(), int(Aborted));
}

TEST(KermitEngine, TheUsersCancelStopsTheOtherSideAndKeepsThePartialFile)
{
    Batch t;
    t.files({{"big.bin", randomBytes(200000, 1)}});
    KermitEngine s(Direction::Send, t.sender.host, opts(3, 1000));
    KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 1000));
    Line ab, ba;
    run(s, r, ab, ba, 600000, [&](qint64 now) {
        if (!r.finished() && QFileInfo(t.receiver.path("big.bin")).size() > 50000)
            r.cancel(now);
    });
    EXPECT_EQ(r.result(), -1);
    EXPECT_EQ(s.result(), -1);
    const QByteArray part = readFile(t.receiver.path("big.bin"));
    EXPECT_GT(part.size(), 50000);
    EXPECT_EQ(part, readFile(t.sender.path("big.bin")).left(part.size()));
}

TEST(KermitEngine, ANameFromTheSenderStaysInsideTheDownloadFolder)
{
    Side sender, receiver;
    QTemporaryDir other;
    // A sender that names its file "../../evil": send a file whose base name
    // is harmless but rename it on the way through the host's callback.
    putFile(sender.path("evil"), "payload");
    struct Renamer : FileHost {
        bool nextOutgoing(OutgoingFile& f) override
        {
            const bool ok = FileHost::nextOutgoing(f);
            f.name = "../../" + f.name;
            return ok;
        }
    } evilHost;
    evilHost.setSendFiles({sender.path("evil")});
    KermitEngine s(Direction::Send, evilHost, opts());
    KermitEngine r(Direction::Receive, receiver.host, opts());
    Line ab, ba;
    run(s, r, ab, ba);
    EXPECT_EQ(r.result(), 0);
    EXPECT_EQ(readFile(receiver.path("evil")), "payload");
    EXPECT_EQ(QDir(receiver.dir.path()).entryList(QDir::Files), QStringList{"evil"});
}

// A name in normal form in capitals (as C-Kermit sends any name) is stored
// in lower case; any other name as it came, through the safe-name rules; a
// name longer than the file system takes is cut to 255 bytes.
TEST(KermitEngine, ReceivedNamesFollowTheKermitConvention)
{
    const QString longName = QString(200, QChar(0xE9)) + ".txt";
    const std::pair<QString, QString> cases[] = {
        {"RANDOM.BIN", "random.bin"},
        {"README", "readme"},
        {"NMBR_2.ZIP", "nmbr_2.zip"},
        {"Mixed.Bin", "Mixed.Bin"},
        {"lower.bin", "lower.bin"},
        {"NAME WITH BLANKS.TXT", "NAME WITH BLANKS.TXT"},
        {"A.B.TXT", "A.B.TXT"},
        {"12345.678", "12345.678"},
        {"../UP/DATA.ZIP", "data.zip"},
        {QString::fromUtf8("CAF\xc3\x89.TXT"), QString::fromUtf8("CAF\xc3\x89.TXT")},
        {longName, QString(125, QChar(0xE9)) + ".txt"},
    };
    for (const auto& [sent, stored] : cases) {
        SCOPED_TRACE(sent.left(20).toStdString());
        Side sender, receiver;
        putFile(sender.path("f"), "payload");
        struct Renamer : FileHost {
            QString as;
            bool nextOutgoing(OutgoingFile& f) override
            {
                const bool ok = FileHost::nextOutgoing(f);
                f.name = as;
                return ok;
            }
        } host;
        host.as = sent;
        host.setSendFiles({sender.path("f")});
        KermitEngine s(Direction::Send, host, opts());
        KermitEngine r(Direction::Receive, receiver.host, opts());
        Line ab, ba;
        run(s, r, ab, ba);
        EXPECT_EQ(r.result(), 0) << r.message().toStdString();
        EXPECT_EQ(QDir(receiver.dir.path()).entryList(QDir::Files), QStringList{stored});
        EXPECT_EQ(readFile(receiver.path(stored)), "payload");
    }
}

TEST(KermitEngine, ASilentLineTimesOut)
{
    Side receiver;
    KermitEngine::Options o = opts();
    o.timeoutSecs = 1;
    o.initRetries = 3;
    KermitEngine r(Direction::Receive, receiver.host, o);
    qint64 now = 0;
    r.start(now);
    int naks = 0;
    while (!r.finished() && now < 60000) {
        now += 100;
        r.tick(now, 0);
        if (r.takeOutput().contains('N')) ++naks;
    }
    EXPECT_TRUE(r.finished());
    EXPECT_EQ(r.result(), -1);
    EXPECT_GE(naks, 3);
    EXPECT_LT(now, 10000);
    EXPECT_EQ(receiver.steps.last(), int(TimedOut));
}

TEST(KermitEngine, SlidingWindowsDeliverOnACleanAndANoisyLine)
{
    struct Case { int senderWindow, receiverWindow, rate; };
    for (const Case c : {Case{8, 8, 0}, Case{8, 8, 1500}, Case{4, 16, 2500}, Case{8, 1, 0}}) {
        Batch t;
        t.files({{"a.bin", randomBytes(80000, 5)}, {"every.bin", fileSet()[7].second}, {"empty", {}}});
        KermitEngine::Options so = opts(3, 1000), ro = opts(3, 1000);
        so.window = c.senderWindow;
        ro.window = c.receiverWindow;
        KermitEngine s(Direction::Send, t.sender.host, so);
        KermitEngine r(Direction::Receive, t.receiver.host, ro);
        Line ab{c.rate, 3}, ba{c.rate ? c.rate / 4 : 0, 4};
        run(s, r, ab, ba);
        SCOPED_TRACE(testing::Message() << c.senderWindow << "/" << c.receiverWindow << "/" << c.rate);
        EXPECT_EQ(s.result(), 0) << s.message().toStdString();
        EXPECT_EQ(r.result(), 0) << r.message().toStdString();
        EXPECT_EQ(r.session().window, std::min(c.senderWindow, c.receiverWindow));
        t.expectDelivered();
    }
}

// Ticked only when their time-outs are due, as the driver ticks them, both
// ends finish on a clean and a noisy line, with and without a window.
TEST(KermitEngine, TickedOnlyWhenDue)
{
    for (int window : {1, 8})
        for (int rate : {0, 3000}) {
            Batch t;
            t.files({{"a.bin", randomBytes(60000, 9)}, {"b.bin", randomBytes(5000, 10)}});
            KermitEngine::Options so = opts(3, 1000), ro = opts(3, 1000);
            so.window = ro.window = window;
            KermitEngine s(Direction::Send, t.sender.host, so);
            KermitEngine r(Direction::Receive, t.receiver.host, ro);
            Line ab{rate, 3}, ba{rate ? rate / 4 : 0, 4};
            run(s, r, ab, ba, 600000, nullptr, true);
            SCOPED_TRACE(testing::Message() << window << "/" << rate);
            EXPECT_EQ(s.result(), 0) << s.message().toStdString();
            EXPECT_EQ(r.result(), 0) << r.message().toStdString();
            t.expectDelivered();
        }
}

// Streaming when both sides offer it: the data packets go without
// acknowledgements (the receiver answers only the other packets) and the
// batch arrives whole; one side that does not offer it keeps the window.
TEST(KermitEngine, StreamingWhenBothOfferIt)
{
    for (bool both : {true, false}) {
        Batch t;
        t.files({{"a.bin", randomBytes(100000, 21)}, {"every.bin", fileSet()[7].second}, {"empty", {}}});
        KermitEngine s(Direction::Send, t.sender.host, opts(3, 4096, false, true));
        KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 4096, false, both));
        QByteArray fromSender, fromReceiver;
        Line ab, ba;
        ab.tap = &fromSender;
        ba.tap = &fromReceiver;
        run(s, r, ab, ba, 600000, nullptr, true);
        SCOPED_TRACE(both);
        EXPECT_EQ(s.result(), 0) << s.message().toStdString();
        EXPECT_EQ(r.result(), 0) << r.message().toStdString();
        t.expectDelivered();
        EXPECT_EQ(r.session().streaming, both);
        EXPECT_EQ(s.session().streaming, both);
        const int data = packetsOfType(fromSender, 'D');
        const int acks = packetsOfType(fromReceiver, 'Y');
        EXPECT_GT(data, 20);
        if (both)
            EXPECT_EQ(acks, 1 + 3 * 3 + 1);   // S; F, A and Z of each file; B
        else
            EXPECT_GE(acks, data);
    }
}

// The program's own engines offer streaming both ways.
TEST(KermitEngine, TheProgramStreamsBothWays)
{
    for (bool oursSends : {true, false}) {
        SCOPED_TRACE(oursSends ? "ours sends" : "ours receives");
        Batch t;
        t.files({{"a.bin", randomBytes(50000, 23)}});
        const std::unique_ptr<Engine> ours = makeKermitEngine(oursSends ? Direction::Send : Direction::Receive,
                                                              oursSends ? t.sender.host : t.receiver.host);
        KermitEngine other(oursSends ? Direction::Receive : Direction::Send, oursSends ? t.receiver.host : t.sender.host,
                           opts(3, 4096, false, true));
        KermitEngine& s = oursSends ? static_cast<KermitEngine&>(*ours) : other;
        KermitEngine& r = oursSends ? other : static_cast<KermitEngine&>(*ours);
        Line ab, ba;
        run(s, r, ab, ba, 600000, nullptr, true);
        EXPECT_EQ(s.result(), 0) << s.message().toStdString();
        EXPECT_EQ(r.result(), 0) << r.message().toStdString();
        t.expectDelivered();
        EXPECT_TRUE(s.session().streaming);
        EXPECT_TRUE(r.session().streaming);
    }
}

// The line end after a packet begins no packet: a reply that comes later
// than the gap allowed inside a packet (but within the time-out) is
// waited for, not answered with a repeat. A streaming sender waits that
// long for the acknowledgement of its end-of-file packet after a long
// file, and a repeated one ends the transfer at a streaming receiver.
TEST(KermitEngine, TheLineEndAfterAReplyStartsNoPacket)
{
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "stop and wait");
        Batch t;
        t.files({{"a.bin", randomBytes(3000, 24)}});
        KermitEngine s(Direction::Send, t.sender.host, opts(3, 4096, false, streaming));
        KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 4096, false, streaming));
        s.start(0);
        r.start(0);
        // Until the end-of-file packet, each reply comes at once.
        qint64 now = 0;
        QByteArray last;
        for (int step = 0; step < 50 && packetsOfType(last, 'Z') == 0; ++step) {
            last = s.takeOutput();
            r.feed(last, now);
            if (packetsOfType(last, 'Z') > 0)
                break;
            const QByteArray y = r.takeOutput();
            if (!y.isEmpty()) {
                ASSERT_TRUE(y.endsWith('\r'));
                s.feed(y, now);
            }
            s.tick(now, 0);
            now += 1;
        }
        ASSERT_EQ(packetsOfType(last, 'Z'), 1);
        EXPECT_EQ(r.filesDone(), 1);
        // Its acknowledgement takes 1.5 s.
        for (qint64 at = now; at <= now + 1500; at += 100) {
            s.tick(at, 0);
            EXPECT_TRUE(s.takeOutput().isEmpty()) << "repeated at " << at - now << " ms";
        }
        s.feed(r.takeOutput(), now + 1500);
        EXPECT_EQ(packetsOfType(s.takeOutput(), 'B'), 1);
    }
}

// Streaming cannot ask for a packet again: a damaged one ends the transfer
// on both sides, the receiver saying why in an error packet.
TEST(KermitEngine, ADamagedPacketWhileStreamingEndsTheTransfer)
{
    Batch t;
    t.files({{"a.bin", randomBytes(100000, 22)}});
    KermitEngine s(Direction::Send, t.sender.host, opts(3, 4096, false, true));
    KermitEngine r(Direction::Receive, t.receiver.host, opts(3, 4096, false, true));
    QByteArray fromReceiver;
    Line ab{20000, 5}, ba;
    ba.tap = &fromReceiver;
    run(s, r, ab, ba, 600000, nullptr, true);
    EXPECT_EQ(r.result(), -1);
    EXPECT_EQ(s.result(), -1);
    EXPECT_EQ(packetsOfType(fromReceiver, 'E'), 1);
    EXPECT_TRUE(r.message().contains("streaming")) << r.message().toStdString();
    EXPECT_TRUE(s.message().contains("streaming")) << s.message().toStdString();
}

// A windowed receiver (C-Kermit does this) may ask for the packet after the
// window while an earlier one is still missing: the sender must not take it
// as an acknowledgement of the whole window and end the file without it.
TEST(KermitEngine, ANakForThePacketAfterTheWindowRepeatsTheOldestPacket)
{
    using namespace KermitCodec;
    auto packetsIn = [](const QByteArray& wire) {
        PacketReader reader;
        reader.setCheckType(3);
        QList<Packet> got;
        for (char c : wire)
            if (reader.feed(c) == PacketReader::Result::Packet)
                got << reader.packet();
        return got;
    };
    Side sender;
    putFile(sender.path("a.bin"), randomBytes(1500, 9));
    sender.host.setSendFiles({sender.path("a.bin")});
    KermitEngine::Options o = opts(3, 1000);
    o.window = 4;
    KermitEngine s(Direction::Send, sender.host, o);
    qint64 now = 0;
    s.start(now);
    QList<Packet> sent = packetsIn(s.takeOutput());
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].type, 'S');

    Params theirs;
    theirs.chkt = 3;
    theirs.slidingWindows = true;
    theirs.window = 4;
    theirs.maxLong = 1000;
    theirs.attributes = false;
    s.feed(encodePacket(Packet{'Y', 0, encodeInit(theirs)}, 1), now);
    s.tick(now, 0);
    sent = packetsIn(s.takeOutput());
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].type, 'F');
    s.feed(encodePacket(Packet{'Y', sent[0].seq, {}}, 3), now);
    s.tick(now, 0);
    sent = packetsIn(s.takeOutput());
    ASSERT_GE(sent.size(), 2);
    for (const Packet& p : sent)
        ASSERT_EQ(p.type, 'D');
    const int first = sent.front().seq, after = (sent.back().seq + 1) & 63;

    // Everything but the first packet arrived; then the NAK for the next.
    for (int i = 1; i < sent.size(); ++i)
        s.feed(encodePacket(Packet{'Y', sent[i].seq, {}}, 3), now);
    s.tick(now, 0);
    EXPECT_TRUE(packetsIn(s.takeOutput()).isEmpty());
    s.feed(encodePacket(Packet{'N', after, {}}, 3), now);
    s.tick(now, 0);
    sent = packetsIn(s.takeOutput());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].type, 'D');
    EXPECT_EQ(sent[0].seq, first);

    // Its acknowledgement ends the file.
    s.feed(encodePacket(Packet{'Y', first, {}}, 3), now);
    s.tick(now, 0);
    sent = packetsIn(s.takeOutput());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].type, 'Z');
    EXPECT_FALSE(s.finished());
}
