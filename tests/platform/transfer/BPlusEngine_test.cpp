// CompuServe B+: the terminal's side against the host's side back to back:
// downloads and uploads with the quoting, check and window variants,
// resume, a failing host, a noisy line, cancel.
#include "EnginePair.h"
#include "transfer/BPlusEngine.h"

#include <gtest/gtest.h>

using namespace Xfer;
using namespace EnginePairTest;
using namespace BPlusCodec;

namespace {

struct HostSetup {
    bool crc = true;
    int window = 1;
    int block = 8;
    QuoteSet quote = QuoteSet::defaults();
    int dr = 1;
    int failAfter = -1;
    QByteArray uploadName = "UP.DAT";
};

std::unique_ptr<BPlusHost> makeHost(Direction dir, Host& h, const HostSetup& s)
{
    BPlusBase::Options o = BPlusHost::defaultOptions();
    o.params.cm = s.crc ? 1 : 0;
    o.params.ws = o.params.wr = static_cast<std::uint8_t>(s.window);
    o.params.bs = static_cast<std::uint8_t>(s.block);
    o.params.q = s.quote.mask();
    o.params.dr = static_cast<std::uint8_t>(s.dr);
    BPlusHost::HostOptions ho;
    ho.uploadName = s.uploadName;
    ho.failAfter = s.failAfter;
    return std::make_unique<BPlusHost>(dir, h, o, ho);
}

struct Session {
    Side host, term;
    Line down, up;  // host to terminal, terminal to host
    std::unique_ptr<BPlusHost> hostEngine;
    std::unique_ptr<BPlusTerminal> termEngine;

    // The host offers `name` for download.
    void download(const QString& name, const QByteArray& bytes, const HostSetup& s = {})
    {
        putFile(host.path(name), bytes);
        host.host.setSendFiles({host.path(name)});
        hostEngine = makeHost(Direction::Send, host.host, s);
        termEngine = std::make_unique<BPlusTerminal>(Direction::Receive, term.host);
    }
    // The host asks for an upload; the terminal sends `files` (none: the one the host names).
    void upload(const QStringList& files, const HostSetup& s = {})
    {
        term.host.setSendFiles(files);
        hostEngine = makeHost(Direction::Receive, host.host, s);
        termEngine = std::make_unique<BPlusTerminal>(Direction::Send, term.host);
    }
    void go(const std::function<void(qint64)>& each = nullptr, bool whenDue = false)
    {
        run(*hostEngine, *termEngine, down, up, 600000, each, whenDue);
        ASSERT_TRUE(hostEngine->finished());
        ASSERT_TRUE(termEngine->finished());
    }
};

}  // namespace

TEST(BPlusEngine, DownloadsWithEveryCheckQuotingAndWindow)
{
    const QByteArray data = fileSet()[7].second + randomBytes(30000, 3);
    for (bool crc : {false, true}) {
        for (int window : {0, 1, 2}) {
            for (const QuoteSet& q : {QuoteSet::defaults(), QuoteSet::all()}) {
                for (int block : {1, 4, 8}) {
                    Session t;
                    HostSetup s;
                    s.crc = crc;
                    s.window = window;
                    s.quote = q;
                    s.block = block;
                    t.download("NMBR.ZIP", data, s);
                    t.go();
                    EXPECT_EQ(t.termEngine->result(), 0) << t.termEngine->message().toStdString();
                    EXPECT_EQ(t.hostEngine->result(), 0) << t.hostEngine->message().toStdString();
                    EXPECT_EQ(readFile(t.term.path("NMBR.ZIP")), data);
                    EXPECT_EQ(t.termEngine->agreed().crc, crc);
                    EXPECT_EQ(t.termEngine->agreed().receiveAhead, std::min(window, 2));
                    EXPECT_EQ(t.termEngine->agreed().blockSize, block * 128);
                }
            }
        }
    }
}

TEST(BPlusEngine, ADownloadReportsTheSteps)
{
    Session t;
    t.download("A.BIN", randomBytes(5000, 1));
    t.go();
    EXPECT_EQ(t.term.steps.mid(0, 4), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.term.steps.last(), 7);
    EXPECT_EQ(t.termEngine->filesDone(), 1);
}

TEST(BPlusEngine, QuotedCharactersNeverTravelBare)
{
    HostSetup s;
    s.quote = QuoteSet::fromMask({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});  // all of 0x00-0x1F
    QByteArray seen;  // what the host sent once the parameters were agreed
    Session u;
    u.download("CTRL.BIN", fileSet()[7].second, s);
    qint64 now = 0;
    u.hostEngine->start(now);
    u.termEngine->start(now);
    bool agreed = false;
    while (!(u.hostEngine->finished() && u.termEngine->finished()) && now < 60000) {
        const QByteArray x = u.hostEngine->takeOutput();
        const QByteArray y = u.termEngine->takeOutput();
        if (agreed)
            seen += x;
        if (!x.isEmpty()) u.termEngine->feed(x, now);
        if (!y.isEmpty()) u.hostEngine->feed(y, now);
        agreed = agreed || u.termEngine->agreed().crc;
        if (x.isEmpty() && y.isEmpty()) {
            now += 50;
            u.hostEngine->tick(now, 0);
            u.termEngine->tick(now, 0);
        }
    }
    EXPECT_EQ(u.termEngine->result(), 0);
    ASSERT_FALSE(seen.isEmpty());
    for (char c : seen) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Only DLE itself (the lead-in and quote) and ETX (the trailer) are bare.
        if (b < 0x20) {
            ASSERT_TRUE(b == 0x10 || b == 0x03) << int(b);
        }
    }
    EXPECT_EQ(readFile(u.term.path("CTRL.BIN")), fileSet()[7].second);
}

// Ticked only when their time-outs are due, as the driver ticks them, both
// ends finish on a clean and a noisy line. A terminal taking a download has
// nothing to do before its time-out or a packet's silence (no tenth-of-a-
// second beat); only while packets of its own await their answer (the
// transport parameters) does it look more often.
TEST(BPlusEngine, TickedOnlyWhenDue)
{
    for (bool down : {true, false}) {
        for (int rate : {0, 3000}) {
            SCOPED_TRACE(testing::Message() << (down ? "download" : "upload") << " " << rate);
            Session t;
            t.down = Line{rate, 5};
            t.up = Line{rate, 6};
            HostSetup s;
            s.window = 2;
            const QByteArray data = randomBytes(60000, 8);
            if (down) {
                t.download("N.BIN", data, s);
            } else {
                putFile(t.term.path("UP.DAT"), data);
                t.upload({}, s);
            }
            int steps = 0, soon = 0;
            t.go(
                [&](qint64 now) {
                    if (!down || rate || t.termEngine->finished())
                        return;
                    ++steps;
                    if (t.termEngine->nextTick(now) - now < 1000)
                        ++soon;
                },
                true);
            EXPECT_EQ(t.termEngine->result(), 0) << t.termEngine->message().toStdString();
            EXPECT_EQ(t.hostEngine->result(), 0) << t.hostEngine->message().toStdString();
            EXPECT_EQ(readFile(down ? t.term.path("N.BIN") : t.host.path("UP.DAT")), data);
            if (down && !rate) {
                EXPECT_GT(steps, 15);
                EXPECT_LE(soon, 3);
            }
        }
    }
}

// A terminal in the middle of a data packet lets the line collect the rest
// of a packet as long as the one before (its body, the ETX and the check
// value) before it needs to look; outside a data packet every byte counts.
TEST(BPlusEngine, TheRestOfADataPacketIsAwaited)
{
    Session t;
    HostSetup s;
    s.window = 0;   // one packet at a time
    const QByteArray data(5000, 'A');   // nothing to quote
    t.download("A.BIN", data, s);
    BPlusHost& h = *t.hostEngine;
    BPlusTerminal& e = *t.termEngine;
    qint64 now = 0;
    h.start(now);
    e.start(now);
    // Until the terminal has taken the first data packet.
    while (!t.term.steps.contains(int(Transferring)) && now < 60000) {
        const QByteArray x = h.takeOutput(), y = e.takeOutput();
        if (!x.isEmpty()) e.feed(x, now);
        if (!y.isEmpty()) h.feed(y, now);
        if (x.isEmpty() && y.isEmpty()) {
            now += 50;
            h.tick(now, 0);
            e.tick(now, 0);
        }
    }
    ASSERT_TRUE(t.term.steps.contains(int(Transferring)));
    EXPECT_EQ(e.awaiting(), 1);
    h.feed(e.takeOutput(), now);   // its acknowledgement: the host sends the next
    const QByteArray next = h.takeOutput();
    ASSERT_EQ(next.size(), 4 + 1024 + 1 + 2);
    ASSERT_EQ(next.mid(0, 2), QByteArray("\x10" "B"));
    ASSERT_EQ(next[3], 'N');
    e.feed(next.left(2), now);   // DLE B: which packet is not known yet
    EXPECT_EQ(e.awaiting(), 1);
    e.feed(next.mid(2, 8), now);   // sequence, type and six bytes of the body
    EXPECT_EQ(e.awaiting(), 1024 - 6 + 1 + 2);
    e.feed(next.mid(10, next.size() - 10 - 2), now);   // all but the check value
    EXPECT_EQ(e.awaiting(), 2);
    e.feed(next.right(2), now);
    EXPECT_EQ(e.awaiting(), 1);
    EXPECT_EQ(e.takeOutput(), ack(next[2]));   // taken and acknowledged
}

TEST(BPlusEngine, UploadsTheProgramsFileOrTheOneTheHostNames)
{
    for (bool named : {true, false}) {
        Session t;
        const QByteArray data = randomBytes(12345, 8);
        // The host asks for UP.DAT; the program names its own file, or none.
        putFile(t.term.path(named ? "mine.zip" : "UP.DAT"), data);
        HostSetup s;
        s.window = 2;
        t.upload(named ? QStringList{t.term.path("mine.zip")} : QStringList{}, s);
        t.go();
        EXPECT_EQ(t.termEngine->result(), 0) << t.termEngine->message().toStdString();
        EXPECT_EQ(t.hostEngine->result(), 0);
        EXPECT_EQ(readFile(t.host.path("UP.DAT")), data);
        EXPECT_EQ(t.termEngine->agreed().sendAhead, 2);
        EXPECT_EQ(t.term.steps.last(), 7);
    }
}

TEST(BPlusEngine, AnUploadOfAMissingFileFailsCleanly)
{
    Session t;
    t.upload({});
    t.go();
    EXPECT_EQ(t.termEngine->result(), -1);
    EXPECT_EQ(t.hostEngine->result(), -1);
    EXPECT_FALSE(QFile::exists(t.host.path("UP.DAT")) && QFileInfo(t.host.path("UP.DAT")).size() > 0);
}

TEST(BPlusEngine, AHostNameCannotLeaveTheFolder)
{
    Session t;
    HostSetup s;
    s.uploadName = "../../etc/passwd";
    putFile(t.term.path("passwd"), "local file of that name");
    t.upload({}, s);
    t.go();
    // The base name inside the terminal's folder is what went.
    EXPECT_EQ(t.termEngine->result(), 0);
    EXPECT_EQ(readFile(t.host.path("passwd")), "local file of that name");
}

TEST(BPlusEngine, ResumeContinuesACutShortDownload)
{
    const QByteArray whole = randomBytes(50000, 5);
    Session t;
    putFile(t.term.path("NMBR.ZIP"), whole.left(20000));
    t.term.prepare = [](IncomingFile&, QString&) { return Answer::Resume; };
    t.download("NMBR.ZIP", whole);
    t.go();
    EXPECT_EQ(t.termEngine->result(), 0) << t.termEngine->message().toStdString();
    EXPECT_EQ(readFile(t.term.path("NMBR.ZIP")), whole);
    // Only the rest travelled.
    EXPECT_LT(t.down.bytes, 33000);
}

TEST(BPlusEngine, ResumeOfADifferentFileFailsAndKeepsIt)
{
    const QByteArray whole = randomBytes(50000, 5);
    Session t;
    putFile(t.term.path("NMBR.ZIP"), randomBytes(20000, 99));
    const QByteArray before = readFile(t.term.path("NMBR.ZIP"));
    t.term.prepare = [](IncomingFile&, QString&) { return Answer::Resume; };
    t.download("NMBR.ZIP", whole);
    t.go();
    EXPECT_EQ(t.termEngine->result(), -1);
    EXPECT_EQ(t.term.steps.last(), int(Aborted));
    EXPECT_EQ(readFile(t.term.path("NMBR.ZIP")), before);
}

TEST(BPlusEngine, WithoutResumeOnTheHostTheExistingPartIsKept)
{
    const QByteArray whole = randomBytes(50000, 5);
    Session t;
    putFile(t.term.path("NMBR.ZIP"), whole.left(20000));
    t.term.prepare = [](IncomingFile&, QString&) { return Answer::Resume; };
    HostSetup s;
    s.dr = 0;
    t.download("NMBR.ZIP", whole, s);
    t.go();
    EXPECT_EQ(t.termEngine->result(), 0);
    EXPECT_EQ(readFile(t.term.path("NMBR.ZIP")), whole);
}

TEST(BPlusEngine, AFailingHostEndsTheTransferAndThePartStays)
{
    Session t;
    HostSetup s;
    s.failAfter = 10;
    s.block = 4;
    const QByteArray data = randomBytes(40000, 2);
    t.download("NMBR.ZIP", data, s);
    t.go();
    EXPECT_EQ(t.termEngine->result(), -1);
    EXPECT_EQ(t.hostEngine->result(), -1);
    EXPECT_EQ(t.term.steps.last(), int(Aborted));
    EXPECT_TRUE(t.termEngine->message().contains("host failed"));
    const QByteArray part = readFile(t.term.path("NMBR.ZIP"));
    EXPECT_EQ(part, data.left(part.size()));
    EXPECT_GE(part.size(), 4 * 512);
}

TEST(BPlusEngine, SkipAndCancelAtPreparingFile)
{
    for (Answer a : {Answer::Skip, Answer::Cancel}) {
        Session t;
        putFile(t.term.path("NMBR.ZIP"), "old");
        t.term.prepare = [a](IncomingFile&, QString&) { return a; };
        t.download("NMBR.ZIP", randomBytes(9000, 1));
        t.go();
        EXPECT_EQ(t.termEngine->result(), a == Answer::Skip ? 0 : -1);
        EXPECT_EQ(t.hostEngine->result(), -1);
        EXPECT_EQ(readFile(t.term.path("NMBR.ZIP")), "old");
    }
}

TEST(BPlusEngine, ANoisyLineStillDeliversWholeFilesBothWays)
{
    for (quint32 seed : {1u, 2u, 3u}) {
        for (bool down : {true, false}) {
            Session t;
            t.down = Line{3000, seed};
            t.up = Line{3000, seed + 7};
            HostSetup s;
            s.window = 2;
            s.crc = seed != 2;
            const QByteArray data = randomBytes(60000, seed);
            if (down) {
                t.download("N.BIN", data, s);
            } else {
                putFile(t.term.path("UP.DAT"), data);
                t.upload({}, s);
            }
            t.go();
            EXPECT_GT(t.down.errors + t.up.errors, 10);
            EXPECT_EQ(t.termEngine->result(), 0) << t.termEngine->message().toStdString();
            EXPECT_EQ(t.hostEngine->result(), 0) << t.hostEngine->message().toStdString();
            EXPECT_EQ(readFile(down ? t.term.path("N.BIN") : t.host.path("UP.DAT")), data);
        }
    }
}

TEST(BPlusEngine, TheUsersCancelReachesTheHost)
{
    Session t;
    t.download("BIG.BIN", randomBytes(200000, 1));
    t.go([&](qint64 now) {
        if (!t.termEngine->finished() && QFileInfo(t.term.path("BIG.BIN")).size() > 30000)
            t.termEngine->cancel(now);
    });
    EXPECT_EQ(t.termEngine->result(), -1);
    EXPECT_EQ(t.hostEngine->result(), -1);
    EXPECT_EQ(t.term.steps.last(), int(Aborted));
}

TEST(BPlusEngine, NoHostMeansATimeOut)
{
    Side term;
    BPlusBase::Options o = BPlusTerminal::defaultOptions();
    o.startTimeoutMs = 2000;
    BPlusTerminal e(Direction::Receive, term.host, o);
    qint64 now = 0;
    e.start(now);
    while (!e.finished() && now < 10000) {
        now += 100;
        e.tick(now, 0);
    }
    EXPECT_EQ(e.result(), -1);
    EXPECT_EQ(term.steps.last(), int(TimedOut));
}
