// Our protocols against lrzsz (sx/rx, sb/rb, sz/rz) over two joined
// pseudo-terminals, both directions, with the xfer tool as our end; a noisy
// line in between for the error recovery.
#include "TestEnv.h"
#include "TestFiles.h"
#include "transfer/XferEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TestFiles::randomBytes;
using TestFiles::everyByte;
using TestFiles::writeFile;
using TestFiles::readFile;
using TestFiles::padded;

struct NamedFile {
    QString name;
    QByteArray bytes;
};

// The file set.
QList<NamedFile> fileSet()
{
    return {
        {"empty", {}},
        {"one", "x"},
        {"b127", randomBytes(127, 1)},
        {"b128", randomBytes(128, 2)},
        {"b1023", randomBytes(1023, 3)},
        {"b1024", randomBytes(1024, 4)},
        {"b1025", randomBytes(1025, 5)},
        {"random.bin", randomBytes(1024 * 1024, 6)},
        {"every byte.bin", everyByte(64)},
        {"name with blanks.txt", "blanks in the name\r\n"},
    };
}

struct Outcome {
    int peer = -99, ours = -99;
    QByteArray peerErr, oursErr;
};

QString xferTool() { return BinDir() + "/xfer"; }

// Runs `peer` on one end and `xfer ARGS --port` on the other end of a relay.
Outcome runPair(const QStringList& relayArgs, const QString& peer, const QStringList& peerArgs,
                const QString& peerDir, const QStringList& xferArgs, const QString& xferDir,
                int timeoutMs = 60000)
{
    Outcome o;
    QProcess relay;
    relay.start(xferTool(), QStringList{"relay"} + relayArgs);
    if (!relay.waitForStarted(5000) || !relay.waitForReadyRead(5000)) {
        ADD_FAILURE() << "relay did not start";
        return o;
    }
    const QList<QByteArray> ends = relay.readLine().trimmed().split(' ');
    if (ends.size() != 2) {
        ADD_FAILURE() << "relay gave no devices";
        return o;
    }
    QProcess p, x;
    p.setWorkingDirectory(peerDir);
    p.setStandardInputFile(QString::fromLocal8Bit(ends[0]));
    p.setStandardOutputFile(QString::fromLocal8Bit(ends[0]));
    p.setProcessChannelMode(QProcess::SeparateChannels);
    x.setWorkingDirectory(xferDir);
    x.start(xferTool(), xferArgs + QStringList{"--port", QString::fromLocal8Bit(ends[1]), "-v"});
    p.start(peer, peerArgs);
    QElapsedTimer t;
    t.start();
    qint64 oursEnded = -1;
    while ((p.state() != QProcess::NotRunning || x.state() != QProcess::NotRunning) && t.elapsed() < timeoutMs) {
        p.waitForFinished(20);
        x.waitForFinished(20);
        // Once our end is done the peer gets a few seconds to finish.
        if (x.state() == QProcess::NotRunning && oursEnded < 0)
            oursEnded = t.elapsed();
        if (oursEnded >= 0 && t.elapsed() - oursEnded > 5000)
            break;
    }
    for (QProcess* q : {&p, &x}) {
        if (q->state() != QProcess::NotRunning) {
            q->kill();
            q->waitForFinished(2000);
        }
    }
    o.peer = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.ours = x.exitStatus() == QProcess::NormalExit ? x.exitCode() : -1;
    o.peerErr = p.readAllStandardError();
    o.oursErr = x.readAllStandardError();
    relay.terminate();
    relay.waitForFinished(2000);
    return o;
}

class XferInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sz").isEmpty())
            GTEST_SKIP() << "lrzsz is not installed";
    }
    QString src() const { return m_src.path(); }
    QString dst() const { return m_dst.path(); }
    QStringList putFiles(const QList<NamedFile>& files)
    {
        QStringList names;
        for (const NamedFile& f : files) {
            writeFile(m_src.filePath(f.name), f.bytes);
            names << f.name;
        }
        return names;
    }
    void expectArrived(const QList<NamedFile>& files)
    {
        for (const NamedFile& f : files) {
            const QByteArray got = readFile(m_dst.filePath(f.name));
            EXPECT_TRUE(got == f.bytes) << f.name.toStdString() << ": " << got.size() << " bytes, want " << f.bytes.size();
        }
    }
    QTemporaryDir m_src, m_dst;
};

std::string why(const Outcome& o)
{
    return ("peer: " + o.peerErr.right(600) + "\nours: " + o.oursErr.right(1500)).toStdString();
}

}  // namespace

TEST_F(XferInterop, ZmodemFromSz)
{
    const auto files = fileSet();
    const QStringList names = putFiles(files);
    const Outcome o = runPair({}, "sz", QStringList{"-q"} + names, src(),
                              {"receive", "--protocol", "zmodem", "--dir", dst()}, dst());
    EXPECT_EQ(o.peer, 0) << why(o);
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

TEST_F(XferInterop, ZmodemToRz)
{
    const auto files = fileSet();
    const QStringList names = putFiles(files);
    const Outcome o = runPair({}, "rz", {"-q"}, dst(),
                              QStringList{"send", "--protocol", "zmodem"} + names, src());
    EXPECT_EQ(o.peer, 0) << why(o);
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

// sz with 16-bit check sums (-o) and with every control character escaped (-e).
TEST_F(XferInterop, ZmodemFromSzCrc16AndEscapingAll)
{
    const QList<NamedFile> files{{"every", everyByte(64)}, {"rnd", randomBytes(40000, 33)}};
    const QStringList names = putFiles(files);
    for (const char* option : {"-o", "-e"}) {
        SCOPED_TRACE(option);
        for (const NamedFile& f : files)
            QFile::remove(m_dst.filePath(f.name));
        const Outcome o = runPair({}, "sz", QStringList{"-q", option} + names, src(),
                                  {"receive", "--protocol", "zmodem", "--dir", dst()}, dst());
        EXPECT_EQ(o.ours, 0) << why(o);
        expectArrived(files);
    }
}

// rz -e asks for every control character escaped.
TEST_F(XferInterop, ZmodemToRzEscapingAll)
{
    const QList<NamedFile> files{{"every", everyByte(32)}};
    putFiles(files);
    const Outcome o = runPair({}, "rz", {"-q", "-e"}, dst(), {"send", "--protocol", "zmodem", "every"}, src());
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

TEST_F(XferInterop, YmodemFromSb)
{
    const auto files = fileSet();
    const QStringList names = putFiles(files);
    const Outcome o = runPair({}, "sb", QStringList{"-q", "-k"} + names, src(),
                              {"receive", "--protocol", "ymodem-batch", "--dir", dst()}, dst());
    EXPECT_EQ(o.peer, 0) << why(o);
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

// rb takes about two seconds per file on its own: part of the set.
TEST_F(XferInterop, YmodemToRb)
{
    const auto all = fileSet();
    const QList<NamedFile> files{all[0], all[6], all[8], all[9]};
    const QStringList names = putFiles(files);
    const Outcome o = runPair({}, "rb", {"-q"}, dst(),
                              QStringList{"send", "--protocol", "ymodem-batch"} + names, src());
    EXPECT_EQ(o.peer, 0) << why(o);
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

// lrzsz sb streams when the receiver asks with "G".
TEST_F(XferInterop, YmodemGFromSb)
{
    const auto files = fileSet();
    const QStringList names = putFiles(files);
    const Outcome o = runPair({}, "sb", QStringList{"-q", "-k"} + names, src(),
                              {"receive", "--protocol", "ymodem-g", "--dir", dst()}, dst());
    EXPECT_EQ(o.peer, 0) << why(o);
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(files);
}

// Xmodem: one file a run; the receiver keeps the padding to whole blocks.
// rx waits a second at the end of each file, so each variant takes a few.
struct XmodemCase {
    const char* protocol;
    QStringList sxArgs, rxArgs;
    QList<int> files;   // indexes into the file set
};

class XferXmodemInterop : public XferInterop, public ::testing::WithParamInterface<XmodemCase> {};

TEST_P(XferXmodemInterop, BothWays)
{
    const XmodemCase& c = GetParam();
    const auto set = fileSet();
    for (int i : c.files) {
        const NamedFile& f = set[i];
        SCOPED_TRACE(std::string(c.protocol) + " " + f.name.toStdString());
        writeFile(m_src.filePath(f.name), f.bytes);
        QFile::remove(m_dst.filePath("IN"));
        Outcome o = runPair({}, "sx", c.sxArgs + QStringList{"-q", f.name}, src(),
                            {"receive", "--protocol", c.protocol, "--dir", dst(), "IN"}, dst());
        EXPECT_EQ(o.ours, 0) << why(o);
        EXPECT_TRUE(readFile(m_dst.filePath("IN")) == padded(f.bytes)) << readFile(m_dst.filePath("IN")).size();
        QFile::remove(m_dst.filePath("OUT"));
        o = runPair({}, "rx", c.rxArgs + QStringList{"-q", "OUT"}, dst(),
                    {"send", "--protocol", c.protocol, f.name}, src());
        EXPECT_EQ(o.ours, 0) << why(o);
        EXPECT_EQ(o.peer, 0) << why(o);
        EXPECT_TRUE(readFile(m_dst.filePath("OUT")) == padded(f.bytes)) << readFile(m_dst.filePath("OUT")).size();
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, XferXmodemInterop,
                         ::testing::Values(XmodemCase{"xmodem-checksum", {}, {}, {1, 2}},
                                           XmodemCase{"xmodem-crc", {}, {"-c"}, {3, 8}},
                                           XmodemCase{"xmodem-1k", {"-k"}, {"-c"}, {6, 7}}),
                         [](const auto& info) { return QString(info.param.protocol).remove('-').toStdString(); });

// Crash recovery: sz -r to our receive that resumes, and our send to rz -r,
// each against a cut-short file.
TEST_F(XferInterop, ZmodemResumeBothWays)
{
    const QByteArray whole = randomBytes(300000, 9);
    writeFile(m_src.filePath("NMBR.ZIP"), whole);
    writeFile(m_dst.filePath("NMBR.ZIP"), whole.left(100000));
    Outcome o = runPair({}, "sz", {"-q", "-r", "NMBR.ZIP"}, src(),
                        {"receive", "--protocol", "zmodem", "--dir", dst(), "--exists", "resume"}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_TRUE(readFile(m_dst.filePath("NMBR.ZIP")) == whole) << readFile(m_dst.filePath("NMBR.ZIP")).size();
    EXPECT_FALSE(QFile::exists(m_dst.filePath("NMBR.ZI1")));

    writeFile(m_dst.filePath("NMBR.ZIP"), whole.left(123457));
    o = runPair({}, "rz", {"-q", "-r"}, dst(), {"send", "--protocol", "zmodem", "NMBR.ZIP"}, src());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_TRUE(readFile(m_dst.filePath("NMBR.ZIP")) == whole) << readFile(m_dst.filePath("NMBR.ZIP")).size();
    EXPECT_TRUE(o.oursErr.contains("Starting")) << why(o);
}

// Skip leaves the existing file alone and takes the next one, both ways.
TEST_F(XferInterop, ZmodemSkipBothWays)
{
    const QList<NamedFile> files{{"A.ZIP", randomBytes(40000, 1)}, {"B.ZIP", randomBytes(30000, 2)}};
    putFiles(files);
    writeFile(m_dst.filePath("A.ZIP"), "old A");
    Outcome o = runPair({}, "sz", {"-q", "A.ZIP", "B.ZIP"}, src(),
                        {"receive", "--protocol", "zmodem", "--dir", dst(), "--exists", "skip"}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_EQ(readFile(m_dst.filePath("A.ZIP")), "old A");
    EXPECT_TRUE(readFile(m_dst.filePath("B.ZIP")) == files[1].bytes);
    EXPECT_TRUE(o.oursErr.contains("Skipping File")) << why(o);

    QFile::remove(m_dst.filePath("B.ZIP"));
    o = runPair({}, "rz", {"-q", "-p"}, dst(), {"send", "--protocol", "zmodem", "A.ZIP", "B.ZIP"}, src());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_EQ(readFile(m_dst.filePath("A.ZIP")), "old A");
    EXPECT_TRUE(readFile(m_dst.filePath("B.ZIP")) == files[1].bytes);
    EXPECT_TRUE(o.oursErr.contains("Skipping File")) << why(o);
}

// Rename: with the names ending in 1 to 10 taken, the file arrives under
// the next free one and no existing file is touched.
TEST_F(XferInterop, ZmodemRenameKeepsLookingForAFreeName)
{
    const QByteArray bytes = randomBytes(20000, 13);
    writeFile(m_src.filePath("NMBR.ZIP"), bytes);
    writeFile(m_dst.filePath("NMBR.ZIP"), "old");
    for (int d = 1; d <= 10; ++d)
        writeFile(m_dst.filePath(QString("NMBR.ZI%1").arg(d)), "old " + QByteArray::number(d));
    const Outcome o = runPair({}, "sz", {"-q", "NMBR.ZIP"}, src(),
                              {"receive", "--protocol", "zmodem", "--dir", dst(), "--exists", "rename"}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_TRUE(readFile(m_dst.filePath("NMBR.ZI11")) == bytes);
    EXPECT_EQ(readFile(m_dst.filePath("NMBR.ZIP")), "old");
    for (int d = 1; d <= 10; ++d)
        EXPECT_EQ(readFile(m_dst.filePath(QString("NMBR.ZI%1").arg(d))), "old " + QByteArray::number(d)) << d;
}

// A command from the sender (sz -c) is never run; the sender hears that it
// was not done and our end does not call the session a success.
TEST_F(XferInterop, ZmodemCommandIsRefused)
{
    const QString marker = m_dst.filePath("RAN");
    const Outcome o = runPair({}, "sz", {"-q", "-c", "touch " + marker}, src(),
                              {"receive", "--protocol", "zmodem", "--dir", dst()}, dst());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_NE(o.ours, 0) << why(o);
    EXPECT_TRUE(o.oursErr.contains("command was refused")) << why(o);
    EXPECT_FALSE(o.oursErr.contains("Transfer Successful")) << why(o);
    EXPECT_NE(o.peer, 0) << why(o);
}

// --help and -h print the usage and end well.
TEST(XferTool, HelpPrintsTheUsage)
{
    for (const char* flag : {"--help", "-h"}) {
        QProcess x;
        x.start(xferTool(), {flag});
        ASSERT_TRUE(x.waitForFinished(10000));
        EXPECT_EQ(x.exitCode(), 0) << flag;
        EXPECT_TRUE(x.readAllStandardOutput().startsWith("usage: xfer send")) << flag;
    }
}

// A noisy line, one error in 20,000 bytes with dropped bytes too: Zmodem,
// Xmodem and Ymodem still deliver the file whole; Ymodem-G ends unsuccessful
// with a clear reason; nothing hangs.
class XferNoisy : public XferInterop {
protected:
    void SetUp() override
    {
        XferInterop::SetUp();
        putFiles(m_files);
    }
    const QStringList m_noise{"--noise", "20000", "--drop", "--seed", "5"};
    const QList<NamedFile> m_files{{"noisy.bin", randomBytes(160 * 1024, 12)}};
};

TEST_F(XferNoisy, ZmodemFromSz)
{
    const Outcome o = runPair(m_noise, "sz", {"-q", "noisy.bin"}, src(),
                              {"receive", "--protocol", "zmodem", "--dir", dst()}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(m_files);
}

TEST_F(XferNoisy, ZmodemToRz)
{
    const Outcome o = runPair(m_noise, "rz", {"-q"}, dst(), {"send", "--protocol", "zmodem", "noisy.bin"}, src());
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(m_files);
}

TEST_F(XferNoisy, Xmodem1KFromSx)
{
    const Outcome o = runPair(m_noise, "sx", {"-q", "-k", "noisy.bin"}, src(),
                              {"receive", "--protocol", "xmodem-1k", "--dir", dst(), "IN"}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    EXPECT_TRUE(readFile(m_dst.filePath("IN")) == padded(m_files[0].bytes));
}

TEST_F(XferNoisy, YmodemFromSb)
{
    const Outcome o = runPair(m_noise, "sb", {"-q", "-k", "noisy.bin"}, src(),
                              {"receive", "--protocol", "ymodem-batch", "--dir", dst()}, dst());
    EXPECT_EQ(o.ours, 0) << why(o);
    expectArrived(m_files);
}

TEST_F(XferNoisy, YmodemGFromSbGivesUp)
{
    const Outcome o = runPair(m_noise, "sb", {"-q", "-k", "noisy.bin"}, src(),
                              {"receive", "--protocol", "ymodem-g", "--dir", dst()}, dst());
    EXPECT_EQ(o.ours, 1) << why(o);
    EXPECT_TRUE(o.oursErr.contains("Transfer Unsuccessful: Ymodem-G")) << why(o);
}
