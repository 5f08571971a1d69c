// The protocol engines against each other on an in-memory line with a
// hand-driven clock: every protocol, the file set, a noisy line, cancel,
// skip, resume and time-outs.
#include "TestFiles.h"
#include "transfer/Crc.h"
#include "transfer/XferFileHost.h"

#include <array>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Xfer;

namespace {

using TestFiles::randomBytes;
using TestFiles::everyByte;
using TestFiles::writeFile;
using TestFiles::readFile;
using TestFiles::padded;

// Moves bytes between two engines; noise corrupts one byte in `every`
// (and drops one in `every` when drop is set), in both directions.
struct Line {
    int every = 0;
    bool drop = false;
    QRandomGenerator rng{7};
    qint64 cutAfter = -1;   // stop carrying after this many bytes (a dead line)
    qint64 carried = 0;

    QByteArray carry(QByteArray bytes)
    {
        if (cutAfter >= 0) {
            if (carried >= cutAfter)
                return {};
            bytes = bytes.left(cutAfter - carried);
        }
        carried += bytes.size();
        if (every <= 0)
            return bytes;
        QByteArray outBytes;
        outBytes.reserve(bytes.size());
        for (char c : bytes) {
            if (rng.bounded(every) == 0) {
                if (drop && rng.bounded(2) == 0)
                    continue;
                c = static_cast<char>(c ^ (1 + rng.bounded(255)));
            }
            outBytes.append(c);
        }
        return outBytes;
    }
};

struct Pair {
    FileHost sendHost, recvHost;
    std::unique_ptr<Engine> sender, receiver;
    QList<short> recvSteps, sendSteps;
    qint64 now = 0;

    Pair(short protocol)
    {
        sender = makeEngine(protocol, Direction::Send, sendHost);
        receiver = makeEngine(protocol, Direction::Receive, recvHost);
        recvHost.onStatus = [this](Status s) { recvSteps << s; };
        sendHost.onStatus = [this](Status s) { sendSteps << s; };
        if (qEnvironmentVariableIsSet("XFER_TRACE")) {
            recvHost.onNote = [this](const QString& t) { fprintf(stderr, "%lld recv: %s\n", now, qPrintable(t)); };
            sendHost.onNote = [this](const QString& t) { fprintf(stderr, "%lld send: %s\n", now, qPrintable(t)); };
        }
    }

    // Ticks only when an engine's time-out is due (as the driver does),
    // instead of every 10 ms; on a clean line it also checks that an engine
    // waiting for the other side awaits no bytes it will not get.
    bool whenDue = false;

    // Runs until both ends finished or the clock passes limitMs.
    void run(Line& line, qint64 limitMs = 600000, std::function<void()> each = {})
    {
        receiver->start(now);
        sender->start(now);
        while (now < limitMs && !(sender->finished() && receiver->finished())) {
            bool moved = false;
            for (int i = 0; i < 50; ++i) {
                const QByteArray a = sender->takeOutput(), b = receiver->takeOutput();
                if (a.isEmpty() && b.isEmpty())
                    break;
                moved = true;
                if (!a.isEmpty() && !receiver->finished())
                    receiver->feed(line.carry(a), now);
                if (!b.isEmpty() && !sender->finished())
                    sender->feed(line.carry(b), now);
            }
            if (whenDue) {
                const bool streaming = sender->streaming() || receiver->streaming();
                if (!moved && !streaming) {
                    if (line.every == 0 && line.cutAfter < 0) {
                        for (Engine* e : {sender.get(), receiver.get()})
                            EXPECT_TRUE(e->finished() || e->awaiting() <= 1) << e->awaiting() << " at " << now;
                    }
                    qint64 due = limitMs;
                    for (Engine* e : {sender.get(), receiver.get()})
                        if (!e->finished())
                            due = std::min(due, e->nextTick(now));
                    now = std::max(now + 1, due);
                } else {
                    now += 1;
                }
            } else {
                now += 10;
            }
            if (!sender->finished())
                sender->tick(now, 0);
            if (!receiver->finished())
                receiver->tick(now, 0);
            if (each)
                each();
        }
    }
};

struct FileCase {
    const char* name;
    QByteArray bytes;
};

QList<FileCase> fileSet()
{
    return {
        {"empty", {}},
        {"one", "x"},
        {"b127", randomBytes(127, 1)},
        {"b128", randomBytes(128, 2)},
        {"b1023", randomBytes(1023, 3)},
        {"b1024", randomBytes(1024, 4)},
        {"b1025", randomBytes(1025, 5)},
        {"every byte", everyByte(8)},
        {"big", randomBytes(200 * 1024 + 17, 6)},
    };
}

}  // namespace

class XferEngines : public ::testing::TestWithParam<short> {};

// Every protocol moves the file set; Xmodem keeps the padding, the batch
// protocols deliver the files byte for byte with their names and dates.
TEST_P(XferEngines, FileSet)
{
    const short protocol = GetParam();
    const bool batch = protocol >= YmodemBatch;
    QTemporaryDir src, dst;
    const QDateTime when(QDate(2020, 5, 6), QTime(7, 8, 9));
    for (const FileCase& fc : fileSet()) {
        writeFile(src.filePath(fc.name), fc.bytes);
        QFile f(src.filePath(fc.name));
        f.open(QIODevice::Append);
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    if (batch) {
        Pair pair(protocol);
        QStringList paths;
        for (const FileCase& fc : fileSet())
            paths << src.filePath(fc.name);
        pair.sendHost.setSendFiles(paths);
        pair.recvHost.setReceiveFolder(dst.path());
        Line line;
        pair.run(line);
        ASSERT_TRUE(pair.sender->finished());
        ASSERT_TRUE(pair.receiver->finished());
        EXPECT_EQ(pair.sender->result(), 0) << pair.sender->message().toStdString();
        EXPECT_EQ(pair.receiver->result(), 0) << pair.receiver->message().toStdString();
        for (const FileCase& fc : fileSet()) {
            EXPECT_EQ(readFile(dst.filePath(fc.name)), fc.bytes) << fc.name;
            EXPECT_EQ(QFileInfo(dst.filePath(fc.name)).lastModified(), when) << fc.name;
        }
        EXPECT_EQ(pair.receiver->filesDone(), fileSet().size());
        EXPECT_EQ(pair.recvSteps.first(), WaitingForFile);
        EXPECT_TRUE(pair.recvSteps.contains(FileTransferred));
    } else {
        for (const FileCase& fc : fileSet()) {
            Pair pair(protocol);
            pair.sendHost.setSendFiles({src.filePath(fc.name)});
            pair.recvHost.setFixedName(dst.filePath("OUT.BIN"));
            Line line;
            pair.run(line);
            EXPECT_EQ(pair.sender->result(), 0) << fc.name;
            EXPECT_EQ(pair.receiver->result(), 0) << fc.name;
            EXPECT_EQ(readFile(dst.filePath("OUT.BIN")), padded(fc.bytes)) << fc.name;
        }
    }
}

// Ticked only when their time-outs are due, as the driver ticks them, the
// engines move the file set on a clean line and recover on a noisy one; an
// engine waiting for the other side never waits for bytes that will not
// come.
TEST_P(XferEngines, TickedOnlyWhenDue)
{
    const short protocol = GetParam();
    QTemporaryDir src;
    const QByteArray bytes = randomBytes(100 * 1024 + 3, 12);
    writeFile(src.filePath("due.bin"), bytes);
    for (int every : {0, 20000}) {
        QTemporaryDir dst;
        Pair pair(protocol);
        pair.whenDue = true;
        pair.sendHost.setSendFiles({src.filePath("due.bin"), src.filePath("due.bin")});
        if (protocol >= YmodemBatch)
            pair.recvHost.setReceiveFolder(dst.path());
        else
            pair.recvHost.setFixedName(dst.filePath("due.bin"));
        Line line;
        line.every = every;
        line.drop = true;
        pair.run(line);
        ASSERT_TRUE(pair.receiver->finished()) << every;
        ASSERT_TRUE(pair.sender->finished()) << every;
        if (protocol == YmodemG && every > 0)
            continue;   // its first error ends it, as NoisyLine shows
        EXPECT_EQ(pair.receiver->result(), 0) << every << " " << pair.receiver->message().toStdString();
        const QByteArray got = readFile(dst.filePath("due.bin"));
        EXPECT_EQ(protocol >= YmodemBatch ? got : got.left(bytes.size()), bytes) << every;
    }
}

// One error in 20,000 bytes: every protocol but Ymodem-G still delivers the
// file whole; Ymodem-G gives up with a clear reason.
TEST_P(XferEngines, NoisyLine)
{
    const short protocol = GetParam();
    QTemporaryDir src, dst;
    const QByteArray bytes = randomBytes(300 * 1024, 11);
    writeFile(src.filePath("noisy.bin"), bytes);
    Pair pair(protocol);
    pair.sendHost.setSendFiles({src.filePath("noisy.bin")});
    if (protocol >= YmodemBatch)
        pair.recvHost.setReceiveFolder(dst.path());
    else
        pair.recvHost.setFixedName(dst.filePath("noisy.bin"));
    Line line;
    line.every = 20000;
    line.drop = true;
    pair.run(line);
    ASSERT_TRUE(pair.receiver->finished());
    ASSERT_TRUE(pair.sender->finished());
    if (protocol == YmodemG) {
        EXPECT_EQ(pair.receiver->result(), -1);
        EXPECT_TRUE(pair.receiver->message().contains("Ymodem-G")) << pair.receiver->message().toStdString();
        EXPECT_EQ(pair.sender->result(), -1);
        return;
    }
    EXPECT_EQ(pair.receiver->result(), 0) << pair.receiver->message().toStdString();
    EXPECT_GT(pair.receiver->errors(), 0);
    const QByteArray got = readFile(dst.filePath("noisy.bin"));
    EXPECT_EQ(protocol >= YmodemBatch ? got : got.left(bytes.size()), bytes);
}

// A dead line: both ends give up with a time-out, never hang.
TEST_P(XferEngines, DeadLineTimesOut)
{
    const short protocol = GetParam();
    QTemporaryDir src, dst;
    writeFile(src.filePath("a.bin"), randomBytes(50000, 3));
    Pair pair(protocol);
    pair.sendHost.setSendFiles({src.filePath("a.bin")});
    pair.recvHost.setReceiveFolder(dst.path());
    pair.recvHost.setFixedName(protocol < YmodemBatch ? QString("a.bin") : QString());
    Line line;
    line.cutAfter = 5000;
    pair.run(line, 20 * 60 * 1000);
    EXPECT_TRUE(pair.sender->finished());
    EXPECT_TRUE(pair.receiver->finished());
    EXPECT_EQ(pair.receiver->result(), -1);
    EXPECT_EQ(pair.sender->result(), -1);
    EXPECT_TRUE(pair.recvSteps.contains(TimedOut) || pair.recvSteps.contains(Aborted));
}

// The user's cancel in the middle: the other side stops too, with -1; the
// partly received file keeps what arrived.
TEST_P(XferEngines, CancelByReceiver)
{
    const short protocol = GetParam();
    QTemporaryDir src, dst;
    const QByteArray bytes = randomBytes(100000, 4);
    writeFile(src.filePath("c.bin"), bytes);
    Pair pair(protocol);
    pair.sendHost.setSendFiles({src.filePath("c.bin")});
    pair.recvHost.setReceiveFolder(dst.path());
    if (protocol < YmodemBatch)
        pair.recvHost.setFixedName("c.bin");
    qint64 seen = 0;
    pair.recvHost.onProgress = [&](qint64 done, qint64) { seen = done; };
    Line line;
    bool cancelled = false;
    pair.run(line, 600000, [&] {
        if (!cancelled && seen > 20000) {
            cancelled = true;
            pair.receiver->cancel(pair.now);
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pair.receiver->result(), -1);
    EXPECT_EQ(pair.sender->result(), -1);
    EXPECT_TRUE(pair.recvSteps.contains(Aborted));
    const QByteArray got = readFile(dst.filePath("c.bin"));
    EXPECT_GE(got.size(), 20000);
    EXPECT_EQ(got.left(20000), bytes.left(20000));
}

// A disk that cannot take the file (here the device that is always full):
// a short file, which fits in one write, breaks the receive off instead of
// being reported as transferred.
TEST_P(XferEngines, AFullDiskBreaksTheReceiveOff)
{
    const short protocol = GetParam();
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "no /dev/full";
    full.close();
    QTemporaryDir src, dst;
    writeFile(src.filePath("s.bin"), randomBytes(3000, 9));
    Pair pair(protocol);
    pair.sendHost.setSendFiles({src.filePath("s.bin")});
    pair.recvHost.setReceiveFolder(dst.path());
    if (protocol < YmodemBatch)
        pair.recvHost.setFixedName("s.bin");
    pair.recvHost.onPrepare = [](IncomingFile&, QString& path) {
        path = QStringLiteral("/dev/full");
        return Answer::Receive;
    };
    Line line;
    pair.run(line);
    ASSERT_TRUE(pair.receiver->finished());
    EXPECT_NE(pair.receiver->result(), 0);
    EXPECT_FALSE(pair.recvSteps.contains(FileTransferred));
    EXPECT_TRUE(pair.recvHost.received().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(AllProtocols, XferEngines,
                         ::testing::Values(XmodemChecksum, XmodemCRC, Xmodem1K, YmodemBatch, YmodemG, Zmodem),
                         [](const auto& info) {
                             QString n = protocolName(info.param);
                             return n.remove('-').toStdString();
                         });

// Zmodem: skip and resume at the hand-over; skip leaves the file alone, resume
// continues a cut-short file from its length.
TEST(XferZmodem, SkipAndResume)
{
    QTemporaryDir src, dst;
    const QByteArray a = randomBytes(70000, 21), b = randomBytes(50000, 22);
    writeFile(src.filePath("A.ZIP"), a);
    writeFile(src.filePath("B.ZIP"), b);
    writeFile(dst.filePath("A.ZIP"), "keep me");
    writeFile(dst.filePath("B.ZIP"), b.left(12345));
    Pair pair(Zmodem);
    pair.sendHost.setSendFiles({src.filePath("A.ZIP"), src.filePath("B.ZIP")});
    pair.recvHost.setReceiveFolder(dst.path());
    qint64 resumedFrom = -1;
    pair.recvHost.onPrepare = [&](IncomingFile& f, QString&) {
        return f.name == "A.ZIP" ? Answer::Skip : Answer::Resume;
    };
    pair.recvHost.onProgress = [&](qint64 done, qint64) {
        if (resumedFrom < 0)
            resumedFrom = done;
    };
    Line line;
    pair.run(line);
    EXPECT_EQ(pair.receiver->result(), 0);
    EXPECT_EQ(pair.sender->result(), 0);
    EXPECT_EQ(readFile(dst.filePath("A.ZIP")), "keep me");
    EXPECT_EQ(readFile(dst.filePath("B.ZIP")), b);
    EXPECT_GT(resumedFrom, 12345);
    EXPECT_LE(resumedFrom, 12345 + 1024);
    EXPECT_TRUE(pair.recvSteps.contains(Skipping));
    EXPECT_TRUE(pair.sendSteps.contains(Skipping));
}

// The sender's name cannot leave the receive folder.
TEST(XferZmodem, HostileNameStaysInFolder)
{
    QTemporaryDir src, dst;
    writeFile(src.filePath("x"), "data");
    Pair pair(Zmodem);
    // A host that announces a hostile name for its one file.
    class Evil : public FileHost {
    public:
        bool nextOutgoing(OutgoingFile& f) override
        {
            const bool ok = FileHost::nextOutgoing(f);
            f.name = "../../evil\x1b.txt";
            return ok;
        }
    };
    Evil evil;
    evil.setSendFiles({src.filePath("x")});
    auto sender = makeEngine(Zmodem, Direction::Send, evil);
    pair.sender = std::move(sender);
    pair.recvHost.setReceiveFolder(dst.path() + "/in");
    QDir(dst.path()).mkdir("in");
    Line line;
    pair.run(line);
    EXPECT_EQ(pair.receiver->result(), 0);
    EXPECT_EQ(readFile(dst.filePath("in/evil.txt")), "data");
    EXPECT_FALSE(QFile::exists(dst.filePath("evil.txt")));
}

// lrzsz may leave before its closing Ymodem header reaches the line: once a
// file has arrived whole, a quiet sender ends the batch well. A Ymodem-G
// sender whose end of file is never acknowledged fails, as nothing else was.
TEST(XferYmodem, SenderGoneAfterTheLastFile)
{
    for (short protocol : {YmodemBatch, YmodemG}) {
        SCOPED_TRACE(protocolName(protocol).toStdString());
        QTemporaryDir src, dst;
        const QByteArray bytes = randomBytes(5000, 31);
        writeFile(src.filePath("f.bin"), bytes);
        Pair pair(protocol);
        pair.sendHost.setSendFiles({src.filePath("f.bin")});
        pair.recvHost.setReceiveFolder(dst.path());
        pair.receiver->start(0);
        pair.sender->start(0);
        // Carry everything until the receiver has the file, then nothing
        // either way (its acknowledgement of the end of file is lost too).
        for (qint64& now = pair.now; now < 120000 && !pair.receiver->finished(); now += 10) {
            const QByteArray a = pair.sender->takeOutput(), b = pair.receiver->takeOutput();
            const bool carry = pair.receiver->filesDone() == 0;
            if (carry && !a.isEmpty())
                pair.receiver->feed(a, now);
            if (carry && !b.isEmpty())
                pair.sender->feed(b, now);
            pair.sender->tick(now, 0);
            pair.receiver->tick(now, 0);
        }
        EXPECT_EQ(pair.receiver->result(), 0);
        EXPECT_LT(pair.now, 20000);
        EXPECT_EQ(readFile(dst.filePath("f.bin")), bytes);
        if (protocol == YmodemG) {
            // The sender never heard the end of file acknowledged.
            for (qint64& now = pair.now; now < 200000 && !pair.sender->finished(); now += 10)
                pair.sender->tick(now, 0);
            EXPECT_EQ(pair.sender->result(), -1);
        }
    }
}

namespace {
// A Zmodem hex header as a receiver sends it.
QByteArray hexHeader(unsigned char type, std::array<unsigned char, 4> h)
{
    const unsigned char raw[5] = {type, h[0], h[1], h[2], h[3]};
    const std::uint16_t crc = crc16(raw, 5);
    QByteArray b("**\x18" "B");
    for (unsigned char c : raw)
        b += QByteArray(1, static_cast<char>(c)).toHex();
    b += QByteArray(1, static_cast<char>(crc >> 8)).toHex() + QByteArray(1, static_cast<char>(crc & 0xFF)).toHex();
    return b + "\r\n";
}
}  // namespace

// A receiver that announces a buffer (ZRINIT with a size) is sent no more
// than that before it acknowledges.
TEST(XferZmodem, SenderHonoursTheReceiversBuffer)
{
    QTemporaryDir src;
    writeFile(src.filePath("w.bin"), randomBytes(10000, 41));
    FileHost host;
    host.setSendFiles({src.filePath("w.bin")});
    qint64 done = 0;
    host.onProgress = [&](qint64 d, qint64) { done = d; };
    auto sender = makeEngine(Zmodem, Direction::Send, host);
    sender->start(0);
    sender->feed(hexHeader(1, {0x00, 0x08, 0, 0x21}), 10);   // ZRINIT: 2048 bytes, CRC-32
    sender->feed(hexHeader(9, {0, 0, 0, 0}), 20);             // ZRPOS 0
    for (qint64 now = 30; now < 1000; now += 10)
        sender->tick(now, 0);
    EXPECT_GT(done, 0);
    EXPECT_LE(done, 2048);
    EXPECT_TRUE(sender->takeOutput().contains("\x18k"));   // ZCRCW: waiting for ZACK
    const qint64 first = done;
    sender->feed(hexHeader(3, {static_cast<unsigned char>(first & 0xFF), static_cast<unsigned char>(first >> 8), 0, 0}), 1000);
    for (qint64 now = 1010; now < 2000; now += 10)
        sender->tick(now, 0);
    EXPECT_GT(done, first);
    EXPECT_LE(done, first + 2048);
}

// The carrier goes down: once every file is complete and only the closing
// exchange is left, the transfer still ends with 0 on that side; in the
// middle of a file it ends with step 8 and -1.
class XferCarrierLoss : public ::testing::TestWithParam<short> {};

TEST_P(XferCarrierLoss, EndsWellOnlyWhenEveryFileIsComplete)
{
    const short protocol = GetParam();
    const bool batch = protocol >= YmodemBatch;
    struct Case {
        const char* what;
        bool atReceiver;   // the side whose result is checked
        bool midFile;      // the carrier goes in the middle of the first file
        short result;
    };
    const Case cases[] = {
        {"receiver, every file in", true, false, 0},
        {"sender, every file acknowledged", false, false, 0},
        {"receiver, in the middle of a file", true, true, -1},
        {"sender, in the middle of a file", false, true, -1},
    };
    QTemporaryDir src;
    const QByteArray first = randomBytes(30000, 41), second = randomBytes(7000, 42);
    writeFile(src.filePath("first.bin"), first);
    writeFile(src.filePath("second.bin"), second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dst;
        Pair pair(protocol);
        pair.sendHost.setSendFiles(batch ? QStringList{src.filePath("first.bin"), src.filePath("second.bin")}
                                         : QStringList{src.filePath("first.bin")});
        pair.recvHost.setReceiveFolder(dst.path());
        if (!batch)
            pair.recvHost.setFixedName("first.bin");
        const int files = batch ? 2 : 1;
        qint64 recvDone = 0, sendDone = 0;
        pair.recvHost.onProgress = [&](qint64 done, qint64) { recvDone = done; };
        pair.sendHost.onProgress = [&](qint64 done, qint64) { sendDone = done; };
        Engine& side = c.atReceiver ? *pair.receiver : *pair.sender;
        const QList<short>& steps = c.atReceiver ? pair.recvSteps : pair.sendSteps;
        auto down = [&] {
            if (c.midFile)
                return (c.atReceiver ? recvDone : sendDone) > 10000;
            return steps.count(FileTransferred) == files;
        };
        // Carries bytes until the moment comes; nothing gets over after it.
        pair.receiver->start(0);
        pair.sender->start(0);
        bool cut = false;
        for (qint64& now = pair.now; now < 120000 && !cut && !side.finished(); now += 10) {
            for (int i = 0; i < 50 && !cut; ++i) {
                const QByteArray a = pair.sender->takeOutput(), b = pair.receiver->takeOutput();
                if (a.isEmpty() && b.isEmpty())
                    break;
                if (!a.isEmpty() && !pair.receiver->finished())
                    pair.receiver->feed(a, now);
                cut = down();
                if (!cut && !b.isEmpty() && !pair.sender->finished())
                    pair.sender->feed(b, now);
                cut = cut || down();
            }
            if (!cut) {
                pair.sender->tick(now, 0);
                pair.receiver->tick(now, 0);
            }
        }
        ASSERT_TRUE(cut || (side.finished() && !c.midFile));
        pair.receiver->carrierLost();
        pair.sender->carrierLost();
        EXPECT_EQ(side.result(), c.result) << side.message().toStdString();
        EXPECT_EQ(steps.contains(LostCarrier), c.result != 0);
        if (c.atReceiver && !c.midFile) {
            EXPECT_EQ(readFile(dst.filePath("first.bin")), protocol < Xmodem1K ? padded(first) : first);
            if (batch) {
                EXPECT_EQ(readFile(dst.filePath("second.bin")), second);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, XferCarrierLoss,
                         ::testing::Values(XmodemCRC, YmodemBatch, YmodemG, Zmodem, Kermit),
                         [](const auto& info) {
                             QString n = protocolName(info.param);
                             return n.remove('-').toStdString();
                         });

// The far end hangs up as soon as the Zmodem session is over: our receiver
// has answered ZFIN and waits only for the sender's "OO".
TEST(XferZmodem, CarrierLostWhileWaitingForOverAndOut)
{
    QTemporaryDir src, dst;
    const QByteArray bytes = randomBytes(20000, 43);
    writeFile(src.filePath("z.bin"), bytes);
    Pair pair(Zmodem);
    pair.sendHost.setSendFiles({src.filePath("z.bin")});
    pair.recvHost.setReceiveFolder(dst.path());
    const QByteArray zfin = hexHeader(8, {0, 0, 0, 0}).left(8);   // "**" ZDLE "B08"
    pair.receiver->start(0);
    pair.sender->start(0);
    bool cut = false;
    for (qint64& now = pair.now; now < 60000 && !cut; now += 10) {
        const QByteArray a = pair.sender->takeOutput(), b = pair.receiver->takeOutput();
        if (!a.isEmpty())
            pair.receiver->feed(a, now);
        if (b.contains(zfin))
            cut = true;   // the receiver's answer to ZFIN: the line goes now
        else if (!b.isEmpty())
            pair.sender->feed(b, now);
        pair.sender->tick(now, 0);
        pair.receiver->tick(now, 0);
    }
    ASSERT_TRUE(cut);
    ASSERT_FALSE(pair.receiver->finished());
    pair.receiver->carrierLost();
    EXPECT_EQ(pair.receiver->result(), 0);
    EXPECT_FALSE(pair.recvSteps.contains(LostCarrier));
    EXPECT_EQ(readFile(dst.filePath("z.bin")), bytes);
}

// A receiver that gives up tells the sender with a ZABORT header before the
// cancel sequence: a sender that is skipping to the next header (lrzsz sz
// after a second ZRINIT) would pass over the cancel sequence alone.
TEST(XferZmodem, ReceiverAbortStartsWithAHeader)
{
    for (bool userCancel : {true, false}) {
        SCOPED_TRACE(userCancel ? "cancel" : "refused at the hand-over");
        QTemporaryDir src, dst;
        writeFile(src.filePath("a.bin"), randomBytes(5000, 61));
        Pair pair(Zmodem);
        pair.sendHost.setSendFiles({src.filePath("a.bin")});
        pair.recvHost.setReceiveFolder(dst.path());
        QByteArray abort;
        pair.recvHost.onPrepare = [&](IncomingFile&, QString&) {
            return userCancel ? Answer::Receive : Answer::Cancel;
        };
        pair.receiver->start(0);
        pair.sender->start(0);
        for (qint64 now = 0; now < 10000 && abort.isEmpty(); now += 10) {
            const QByteArray a = pair.sender->takeOutput();
            if (!a.isEmpty())
                pair.receiver->feed(a, now);
            if (userCancel && pair.recvSteps.contains(Starting))
                pair.receiver->cancel(now);
            const QByteArray b = pair.receiver->takeOutput();
            if (pair.receiver->finished())
                abort = b;
            else if (!b.isEmpty())
                pair.sender->feed(b, now);
            pair.sender->tick(now, 0);
        }
        const QByteArray zabort = hexHeader(7, {0, 0, 0, 0}).left(8);   // "**" ZDLE "B07"
        ASSERT_TRUE(abort.contains(zabort)) << abort.toHex().toStdString();
        EXPECT_TRUE(abort.indexOf(zabort) < abort.indexOf(QByteArray(5, 0x18)));
        EXPECT_EQ(pair.receiver->result(), -1);
    }
}
