// CompuServe B+: our terminal side (xfer) against the test host
// (bplushost) over a pseudo-terminal pair: downloads and uploads with the
// check, quoting and window variants, resume of a cut-short file, a host
// that fails the transfer, a noisy line.
#include "PtyPeers.h"

#include <QTemporaryDir>

using namespace PtyPeers;

namespace {

struct Result {
    int ours = -2, host = -2;
    QString oursOut, hostOut;
};

// The host offers `file` for download; we receive into dir.
Result download(const QString& file, const QString& dir, const QStringList& hostArgs,
                const QStringList& oursArgs = {}, const QStringList& relayArgs = {})
{
    Result r;
    Relay relay(relayArgs);
    EXPECT_TRUE(relay.ok());
    Peer ours, host;
    ours.start(tool("xfer"), QStringList{"receive", "--protocol", "compuserve", "--port", relay.a, "--dir", dir, "-v"}
                                 + oursArgs);
    EXPECT_TRUE(waitUntilOpen(ours.pid(), relay.a));
    host.start(tool("bplushost"), QStringList{"--port", relay.b, "--download", file, "--verbose"} + hostArgs);
    r.host = host.wait(60000);
    r.ours = ours.wait(30000);
    r.oursOut = ours.output();
    r.hostOut = host.output();
    return r;
}

// The host asks for `name`; we send `files` (none: the one the host names, from ourDir).
Result upload(const QString& name, const QString& hostDir, const QStringList& files, const QStringList& hostArgs,
              const QStringList& relayArgs = {}, const QString& ourDir = QString())
{
    Result r;
    Relay relay(relayArgs);
    EXPECT_TRUE(relay.ok());
    Peer ours, host;
    QStringList args{"send", "--protocol", "compuserve", "--port", relay.a, "-v"};
    if (!ourDir.isEmpty())
        args << "--dir" << ourDir;
    ours.start(tool("xfer"), args + files);
    EXPECT_TRUE(waitUntilOpen(ours.pid(), relay.a));
    host.start(tool("bplushost"), QStringList{"--port", relay.b, "--upload", name, "--dir", hostDir} + hostArgs);
    r.host = host.wait(60000);
    r.ours = ours.wait(30000);
    r.oursOut = ours.output();
    r.hostOut = host.output();
    return r;
}

bool ready()
{
    return have(tool("xfer")) && have(tool("bplushost"));
}

}  // namespace

// Each variant both ways with random data, every byte value and an empty file.
void variant(const QStringList& v)
{
    if (!ready())
        GTEST_SKIP() << "xfer or bplushost not built";
    QTemporaryDir src;
    writeFileSet(src.path(), 100000);
    for (const QString& n : {QString("random.bin"), QString("every byte value.bin"), QString("empty.bin")}) {
        QTemporaryDir down, up;
        const Result d = download(src.path() + "/" + n, down.path(), v);
        EXPECT_EQ(d.ours, 0) << d.oursOut.toStdString();
        EXPECT_EQ(d.host, 0) << d.hostOut.toStdString();
        EXPECT_EQ(readFile(down.path() + "/" + n), readFile(src.path() + "/" + n)) << n.toStdString();
        const Result u = upload("UP.DAT", up.path(), {src.path() + "/" + n}, v);
        EXPECT_EQ(u.ours, 0) << u.oursOut.toStdString();
        EXPECT_EQ(u.host, 0) << u.hostOut.toStdString();
        EXPECT_EQ(readFile(up.path() + "/UP.DAT"), readFile(src.path() + "/" + n)) << n.toStdString();
    }
}

TEST(BPlusInterop, ChecksumOnePacketAtATime512)
{
    variant({"--check", "checksum", "--window", "0", "--block", "4"});
}
TEST(BPlusInterop, CrcOneAhead1024)
{
    variant({"--check", "crc", "--window", "1", "--block", "8"});
}
TEST(BPlusInterop, CrcTwoAheadSmallBlocksEveryControlQuoted)
{
    variant({"--check", "crc", "--window", "2", "--block", "1", "--quote", "ffffffffffffffff"});
}
TEST(BPlusInterop, ChecksumTwoAheadWithHighControlsQuoted)
{
    variant({"--check", "checksum", "--window", "2", "--block", "8", "--quote", "54d4000040005000"});
}

TEST(BPlusInterop, ResumesACutShortDownload)
{
    if (!ready())
        GTEST_SKIP() << "xfer or bplushost not built";
    QTemporaryDir src, down;
    writeFileSet(src.path(), 300000);
    const QByteArray whole = readFile(src.path() + "/random.bin");
    QFile part(down.path() + "/random.bin");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(whole.left(123456));
    part.close();
    const Result r = download(src.path() + "/random.bin", down.path(), {}, {"--exists", "resume"});
    EXPECT_EQ(r.ours, 0) << r.oursOut.toStdString();
    EXPECT_EQ(r.host, 0) << r.hostOut.toStdString();
    EXPECT_TRUE(r.hostOut.contains("Resuming at 123456")) << r.hostOut.toStdString();
    EXPECT_EQ(readFile(down.path() + "/random.bin"), whole);
}

TEST(BPlusInterop, AFailingHostEndsTheTransferUnsuccessfully)
{
    if (!ready())
        GTEST_SKIP() << "xfer or bplushost not built";
    QTemporaryDir src, down;
    writeFileSet(src.path(), 300000);
    const Result r = download(src.path() + "/random.bin", down.path(), {"--fail-after", "20"});
    EXPECT_EQ(r.ours, 1);
    EXPECT_NE(r.host, 0);
    EXPECT_TRUE(r.oursOut.contains("Transfer Aborted")) << r.oursOut.toStdString();
    EXPECT_TRUE(r.oursOut.contains("Transfer Unsuccessful")) << r.oursOut.toStdString();
    // What arrived stays, so that a resume can continue it.
    const QByteArray got = readFile(down.path() + "/random.bin");
    EXPECT_GE(got.size(), 20 * 1024);
    EXPECT_EQ(got, readFile(src.path() + "/random.bin").left(got.size()));
}

TEST(BPlusInterop, ANoisyLineStillDeliversWholeFiles)
{
    if (!ready())
        GTEST_SKIP() << "xfer or bplushost not built";
    QTemporaryDir src, down, up;
    writeFileSet(src.path(), 500000);
    const QStringList noise{"--noise", "20000", "--drop", "--seed", "9"};
    const Result d = download(src.path() + "/random.bin", down.path(), {"--window", "2"}, {}, noise);
    EXPECT_EQ(d.ours, 0) << d.oursOut.toStdString();
    EXPECT_EQ(readFile(down.path() + "/random.bin"), readFile(src.path() + "/random.bin"));
    const Result u = upload("UP.DAT", up.path(), {src.path() + "/random.bin"}, {"--window", "2", "--check", "checksum"},
                            noise);
    EXPECT_EQ(u.ours, 0) << u.oursOut.toStdString();
    EXPECT_EQ(u.host, 0) << u.hostOut.toStdString();
    EXPECT_EQ(readFile(up.path() + "/UP.DAT"), readFile(src.path() + "/random.bin"));
}

// Sending with no file name: the host names the file, taken from our folder
// by its base name only.
TEST(BPlusInterop, AnUploadWithoutANameSendsTheFileTheHostAsksFor)
{
    if (!ready())
        GTEST_SKIP() << "xfer or bplushost not built";
    QTemporaryDir src, up;
    writeFileSet(src.path(), 100000);
    const Result r = upload("../random.bin", up.path(), {}, {}, {}, src.path());
    EXPECT_EQ(r.ours, 0) << r.oursOut.toStdString();
    EXPECT_EQ(r.host, 0) << r.hostOut.toStdString();
    EXPECT_EQ(readFile(up.path() + "/random.bin"), readFile(src.path() + "/random.bin"));
    // A name that is not there fails cleanly on both sides.
    const Result missing = upload("NOSUCH.ZIP", up.path(), {}, {}, {}, src.path());
    EXPECT_EQ(missing.ours, 1);
    EXPECT_NE(missing.host, 0);
}
