// The transfer framework: safe names, the file host's hand-over, the driver.
#include "SimModem.h"
#include "TestFiles.h"
#include "transfer/XferDriver.h"
#include "transfer/XferFileHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace Xfer;

TEST(XferSafeName, ReducesToBaseName)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"NMBR.ZIP", "NMBR.ZIP"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"C:\\TEMP\\A.TXT", "A.TXT"},
        {"..", "UNNAMED"},
        {"a/..", "UNNAMED"},
        {"", "UNNAMED"},
        {"dir/", "UNNAMED"},
        {"bad\x01\x1b[2Jname\x7f", "bad[2Jname"},
        {"with blanks.txt", "with blanks.txt"},
        {"\xe9t\xe9.txt", QString::fromLatin1("\xe9t\xe9.txt")},
        {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        // Not UTF-8: the ANSI code page, with its characters in 0x80..0x9F.
        {"\x80 \x93q\x94 \x81x", QString::fromUtf8("\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d x")},
        // Cut to the last 255 bytes on a character boundary.
        {QByteArray(300, 'a') + ".zip", QString(251, 'a') + ".zip"},
        {QString(200, QChar(0xE9)).toUtf8() + ".txt", QString(125, QChar(0xE9)) + ".txt"},
        {QString(100, QChar(0x20AC)).toUtf8(), QString(85, QChar(0x20AC))},
        {QString::fromUtf8("\xf0\x9f\x98\x80").repeated(70).toUtf8() + "!", QString::fromUtf8("\xf0\x9f\x98\x80").repeated(63) + "!"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(safeFileName(in), want) << in.toStdString();
}

TEST(XferProtocolNames, ScriptNamesInLowerCase)
{
    EXPECT_EQ(protocolFromName("zmodem"), Zmodem);
    EXPECT_EQ(protocolFromName("XMODEM-1K"), Xmodem1K);
    EXPECT_EQ(protocolFromName("compuserve"), CompuServeBPlus);
    EXPECT_EQ(protocolFromName("zmodem2"), -1);
    EXPECT_EQ(protocolName(YmodemG), "ymodem-g");
}

using TestFiles::readFile;
using TestFiles::writeFile;

// Skip and cancel leave an existing file as it was; resume continues it;
// receive replaces it; a partly received file keeps what arrived.
TEST(XferFileHost, HandOverAnswers)
{
    QTemporaryDir dir;
    FileHost host;
    host.setReceiveFolder(dir.path());
    const QString path = dir.path() + "/A.BIN";
    Answer next = Answer::Skip;
    QStringList seen;
    host.onPrepare = [&](IncomingFile& f, QString& p) {
        seen << p;
        EXPECT_EQ(f.name, "A.BIN");
        return next;
    };
    IncomingFile f;
    f.name = "A.BIN";
    f.resumable = true;
    writeFile(path, "12345");
    for (Answer a : {Answer::Skip, Answer::Cancel}) {
        next = a;
        EXPECT_EQ(host.incoming(f), a);
        EXPECT_EQ(readFile(path), "12345");
    }
    next = Answer::Resume;
    EXPECT_EQ(host.incoming(f), Answer::Resume);
    EXPECT_EQ(f.resumeFrom, 5);
    EXPECT_TRUE(host.write("678", 3));
    host.closeIncoming(false);
    EXPECT_EQ(readFile(path), "12345678");
    EXPECT_TRUE(host.received().isEmpty());
    next = Answer::Receive;
    f.modified = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(host.incoming(f), Answer::Receive);
    EXPECT_TRUE(host.write("xy", 2));
    host.closeIncoming(true);
    EXPECT_EQ(readFile(path), "xy");
    EXPECT_EQ(QFileInfo(path).lastModified(), f.modified);
    EXPECT_EQ(host.received(), QStringList{path});
    EXPECT_EQ(seen.size(), 4);
}

// A partly received file keeps the sender's date as well, so that a later
// receive of the same file can tell it may continue it.
TEST(XferFileHost, PartKeepsTheSendersDate)
{
    QTemporaryDir dir;
    FileHost host;
    host.setReceiveFolder(dir.path());
    IncomingFile f;
    f.name = "A.BIN";
    f.modified = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(host.incoming(f), Answer::Receive);
    EXPECT_TRUE(host.write("12", 2));
    host.closeIncoming(false);
    const QString path = dir.path() + "/A.BIN";
    EXPECT_EQ(readFile(path), "12");
    EXPECT_EQ(QFileInfo(path).lastModified(), f.modified);
    EXPECT_TRUE(host.received().isEmpty());
    // Without a date from the sender the file keeps the time it was written.
    IncomingFile g;
    g.name = "B.BIN";
    EXPECT_EQ(host.incoming(g), Answer::Receive);
    host.closeIncoming(false);
    EXPECT_GT(QFileInfo(dir.path() + "/B.BIN").lastModified(), f.modified);
}

// Where a file's data began: a resumed receive at the part's length, a send
// at the position the receiver asked for as the data starts (a check of the
// file's start before, or a seek back after errors, changes nothing), each
// new file at 0.
TEST(XferFileHost, KnowsWhereTheFilesDataBegan)
{
    QTemporaryDir dir;
    FileHost host;
    host.setReceiveFolder(dir.path());
    writeFile(dir.path() + "/A.BIN", "12345");
    host.onPrepare = [&](IncomingFile&, QString&) { return Answer::Resume; };
    IncomingFile f;
    f.name = "A.BIN";
    f.resumable = true;
    EXPECT_EQ(host.incoming(f), Answer::Resume);
    EXPECT_EQ(host.startedFrom(), 5);
    host.closeIncoming(true);
    f.name = "NEW.BIN";
    EXPECT_EQ(host.incoming(f), Answer::Receive);
    EXPECT_EQ(host.startedFrom(), 0);
    host.closeIncoming(true);

    writeFile(dir.path() + "/S1.BIN", "abcdefgh");
    writeFile(dir.path() + "/S2.BIN", "ijkl");
    host.setSendFiles({dir.path() + "/S1.BIN", dir.path() + "/S2.BIN"});
    OutgoingFile out;
    ASSERT_TRUE(host.nextOutgoing(out));
    EXPECT_EQ(host.startedFrom(), 0);
    char buffer[8];
    ASSERT_TRUE(host.seek(0));   // the receiver has the start checked first
    EXPECT_EQ(host.read(buffer, 3), 3);
    host.status(Starting);
    ASSERT_TRUE(host.seek(3));
    EXPECT_EQ(host.read(buffer, 2), 2);
    ASSERT_TRUE(host.seek(1));
    EXPECT_EQ(host.startedFrom(), 3);
    host.closeOutgoing(true);
    ASSERT_TRUE(host.nextOutgoing(out));
    EXPECT_EQ(host.startedFrom(), 0);
    host.closeOutgoing(true);
}

// A disk that is full (here the device that always is) refuses the very
// write that does not fit, so the protocol breaks off there. (A write kept
// in a buffer failed only when the file was closed, unnoticed: a file cut
// short was reported as received whole.)
TEST(XferFileHost, AWriteTheDiskRefusesFailsAtOnce)
{
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "no /dev/full";
    full.close();
    QTemporaryDir dir;
    FileHost host;
    host.setReceiveFolder(dir.path());
    host.setFixedName(QStringLiteral("/dev/full"));
    IncomingFile f;
    f.name = "A.BIN";
    ASSERT_EQ(host.incoming(f), Answer::Receive);
    EXPECT_FALSE(host.write("12345678", 8));
}

// A handler may put the file elsewhere; a relative name stays in the folder.
TEST(XferFileHost, HandlerRenames)
{
    QTemporaryDir dir;
    FileHost host;
    host.setReceiveFolder(dir.path());
    host.onPrepare = [&](IncomingFile&, QString& p) { p = "NMBR.ZI1"; return Answer::Receive; };
    IncomingFile f;
    f.name = "NMBR.ZIP";
    EXPECT_EQ(host.incoming(f), Answer::Receive);
    host.closeIncoming(true);
    EXPECT_TRUE(QFile::exists(dir.path() + "/NMBR.ZI1"));
}

namespace {
// An engine that echoes every byte it gets, shouts on its clock and ends on "!".
class EchoEngine : public Engine {
public:
    using Engine::Engine;
    void start(qint64) override { out("hi"); }
    void feed(const char* p, qint64 n, qint64) override
    {
        for (qint64 i = 0; i < n; ++i) {
            if (p[i] == '!') {
                finish(true);
                return;
            }
            out(p[i]);
        }
    }
    void tick(qint64 now, qint64) override
    {
        if (now > 3000)
            finish(false, TimedOut, "quiet");
    }
};

class MemLink : public Link {
public:
    void send(const QByteArray& b) override { sent += b; }
    QByteArray sent;
};

class NullHost : public Host {
public:
    void status(Status s) override { steps << s; }
    Answer incoming(IncomingFile&) override { return Answer::Cancel; }
    bool write(const char*, qint64) override { return false; }
    void closeIncoming(bool) override {}
    bool nextOutgoing(OutgoingFile&) override { return false; }
    qint64 read(char*, qint64) override { return -1; }
    bool seek(qint64) override { return false; }
    void closeOutgoing(bool) override {}
    QList<short> steps;
};
}  // namespace

TEST(XferDriver, FeedsSendsAndEnds)
{
    MemLink link;
    NullHost host;
    Driver driver(link);
    short result = 99;
    driver.onFinished = [&](short r) { result = r; };
    driver.start(std::make_unique<EchoEngine>(host));
    EXPECT_EQ(link.sent, "hi");
    driver.received("abc");
    EXPECT_EQ(link.sent, "hiabc");
    EXPECT_TRUE(driver.running());
    driver.received("d!e");
    EXPECT_EQ(link.sent, "hiabcd");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(driver.running());
}

TEST(XferDriver, CarrierLossEndsWithStep8)
{
    MemLink link;
    NullHost host;
    Driver driver(link);
    short result = 99;
    driver.onFinished = [&](short r) { result = r; };
    driver.start(std::make_unique<EchoEngine>(host));
    driver.carrierLost();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(host.steps, QList<short>{LostCarrier});
}

// A streaming sender keeps no more queued than its link allows (a second of
// a slow line), never less than 256 bytes.
TEST(XferDriver, StreamAheadComesFromTheLink)
{
    class SlowLink : public MemLink {
    public:
        qint64 aheadLimit() const override { return limit; }
        qint64 limit = 240;
    };
    for (qint64 limit : {240, 100000}) {
        SlowLink link;
        link.limit = limit;
        NullHost host;
        Driver driver(link);
        driver.start(std::make_unique<EchoEngine>(host));
        EXPECT_EQ(driver.engine()->streamAhead(), std::max<qint64>(256, limit));
    }
}

namespace {
// A streaming sender of `total` bytes: each tick fills the link's queue up
// to the amount it may keep ahead.
class StreamEngine : public Engine {
public:
    StreamEngine(Host& host, qint64 total) : Engine(host), m_left(total) {}
    void start(qint64) override {}
    void feed(const char*, qint64, qint64) override {}
    bool streaming() const override { return m_left > 0; }
    void tick(qint64, qint64 queued) override
    {
        const qint64 n = std::min(m_left, streamAhead() - queued);
        if (n > 0) {
            out(QByteArray(n, 'x'));
            m_left -= n;
        }
        if (m_left == 0)
            finish(true);
    }
    qint64 m_left;
};

// A link that holds what it is given until it is told the line took it.
class HoldingLink : public MemLink {
public:
    qint64 queued() const override { return held; }
    qint64 aheadLimit() const override { return 1000; }
    void send(const QByteArray& b) override
    {
        MemLink::send(b);
        held += b.size();
    }
    void lineTookIt()
    {
        held = 0;
        if (onDrained)
            onDrained();
    }
    qint64 held = 0;
};
}  // namespace

// A streaming sender tops up the link the moment its queue has gone out,
// without waiting for the driver's timer, and never queues more than the
// link allows ahead.
TEST(XferDriver, TopsUpWhenTheLinkHasDrained)
{
    HoldingLink link;
    NullHost host;
    Driver driver(link);
    driver.start(std::make_unique<StreamEngine>(host, 3500));
    ASSERT_TRUE(WaitUntil([&] { return link.sent.size() > 0; }, 5000));
    EXPECT_EQ(link.sent.size(), 1000);
    link.lineTookIt();
    EXPECT_EQ(link.sent.size(), 2000);
    link.lineTookIt();
    link.lineTookIt();
    EXPECT_EQ(link.sent.size(), 3500);
    EXPECT_FALSE(driver.running());
}

namespace {
// An engine that names its next time-out and how many bytes it awaits, and
// counts its ticks.
class WaitingEngine : public Engine {
public:
    using Engine::Engine;
    void start(qint64 now) override { m_started = now; }
    void feed(const char*, qint64 n, qint64) override { m_fed += n; }
    void tick(qint64 now, qint64) override { m_ticks.push_back(now - m_started); }
    qint64 nextTick(qint64) const override { return m_started + m_dueMs; }
    qint64 awaiting() const override { return m_await; }
    qint64 m_started = 0, m_dueMs = 400, m_await = 1, m_fed = 0;
    std::vector<qint64> m_ticks;
};

// A link that records what the reader was told to wait for.
class ReadAheadLink : public MemLink {
public:
    void setReadAhead(qint64 bytes) override { told.push_back(bytes); }
    std::vector<qint64> told;
};
}  // namespace

// The driver ticks an engine when its time-out is due, not on a beat.
TEST(XferDriver, TicksWhenTheEngineSaysNotBefore)
{
    MemLink link;
    NullHost host;
    Driver driver(link);
    auto engine = std::make_unique<WaitingEngine>(host);
    WaitingEngine* e = engine.get();
    driver.start(std::move(engine));
    ASSERT_TRUE(WaitUntil([&] { return !e->m_ticks.empty(); }, 5000));
    EXPECT_GE(e->m_ticks.front(), 400);
}

// A receiver's time-out moves with every block it takes: the tick comes
// where the time-out is now, later or earlier than when the timer was set.
TEST(XferDriver, TicksWhereTheTimeOutMovedTo)
{
    struct Case { qint64 first, moved; };
    for (const Case c : {Case{300, 1500}, Case{5000, 200}}) {
        SCOPED_TRACE(c.moved);
        MemLink link;
        NullHost host;
        Driver driver(link);
        auto engine = std::make_unique<WaitingEngine>(host);
        WaitingEngine* e = engine.get();
        e->m_dueMs = c.first;
        driver.start(std::move(engine));
        e->m_dueMs = c.moved;
        driver.received(QByteArray("x"));
        ASSERT_TRUE(WaitUntil([&] { return !e->m_ticks.empty(); }, 10000));
        EXPECT_GE(e->m_ticks.front(), c.moved);
        if (c.moved < c.first) {
            EXPECT_LT(e->m_ticks.front(), c.first);
        }
    }
}

// The link may collect the rest of a frame before the engine is woken; a
// frame that stops short is taken after a short quiet, and the reader is
// set back when the transfer ends.
TEST(XferDriver, TellsTheLinkWhatTheEngineAwaits)
{
    ReadAheadLink link;
    NullHost host;
    Driver driver(link);
    auto engine = std::make_unique<WaitingEngine>(host);
    WaitingEngine* e = engine.get();
    e->m_dueMs = 60000;
    driver.start(std::move(engine));
    EXPECT_TRUE(link.told.empty());   // 1 to start with: nothing to say
    e->m_await = 900;
    driver.received("abc");
    ASSERT_FALSE(link.told.empty());
    EXPECT_EQ(link.told.back(), 900);
    // Quiet: whatever is there is taken.
    ASSERT_TRUE(WaitUntil([&] { return link.told.back() == 1; }, 5000));
    EXPECT_TRUE(e->m_ticks.size() <= 1);
    driver.received("d");
    EXPECT_EQ(link.told.back(), 900);
    driver.cancel();
    EXPECT_EQ(link.told.back(), 1);
}

namespace {
// A link whose queue only the test empties, with a known line rate.
class RatedLink : public MemLink {
public:
    qint64 queued() const override { return held; }
    qint64 aheadLimit() const override { return 1000; }
    qint64 lineRate() const override { return rate; }
    bool holdsBack() const override { return keeps; }
    void send(const QByteArray& b) override
    {
        MemLink::send(b);
        held += b.size();
    }
    qint64 held = 0, rate = 0;
    bool keeps = false;
};
}  // namespace

// A full queue that the link keeps itself is topped up on the link's word
// alone; one that went to the system's driver is looked at again when half
// of it should have gone out at the line's rate.
TEST(XferDriver, FullQueueWakesByTheLineNotABeat)
{
    for (bool keeps : {true, false}) {
        RatedLink link;
        link.keeps = keeps;
        link.rate = 2000;   // half the queue (500 bytes) in a quarter second
        NullHost host;
        Driver driver(link);
        // A stream with no time-out of its own to wake it.
        struct Stream : StreamEngine {
            using StreamEngine::StreamEngine;
            qint64 nextTick(qint64 now) const override { return now + 60000; }
        };
        driver.start(std::make_unique<Stream>(host, 3000));
        ASSERT_EQ(link.sent.size(), 1000);
        QElapsedTimer t;
        t.start();
        link.held = 0;   // the line took it all, unannounced
        if (keeps) {
            // Nothing more without word from the link.
            EXPECT_FALSE(WaitUntil([&] { return link.sent.size() > 1000; }, 300));
            link.onDrained();
            EXPECT_EQ(link.sent.size(), 2000);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return link.sent.size() > 1000; }, 5000));
            EXPECT_GE(t.elapsed(), 200);
            EXPECT_EQ(link.sent.size(), 2000);
        }
    }
}
