// Kermit through the serial control, as the program uses it, with C-Kermit
// on the other end: the steps of event 100, the file's name, size and date
// at "Preparing File", its answers, the user's cancel and a lost carrier.
#include "ControlPeers.h"
#include "PtyPeers.h"

using namespace ControlPeers;

namespace {

QStringList ckermit(const QString& line, const QString& action)
{
    return {"-Y", "-C",
            QStringLiteral("set line %1, set carrier-watch off, set speed 115200, set flow none, "
                           "set transfer mode manual, set file type binary, set file names literal, %2, exit")
                .arg(line, action)};
}

struct KermitControl : ControlTest {
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("kermit").isEmpty())
            GTEST_SKIP() << "C-Kermit is not installed";
        ControlTest::SetUp();
        openLine();
        ASSERT_TRUE(comm.setXferProtocol(CommControl::Kermit));
        comm.setXferStatusDialog(1);
    }
};

}  // namespace

TEST_F(KermitControl, DownloadReportsEveryStepWithNameSizeAndDate)
{
    const QByteArray a = randomBytes(150000, 1), b = randomBytes(3000, 2);
    writeFile(src.filePath("NMBR.ZIP"), a);
    writeFile(src.filePath("b c.txt"), b);
    const QDateTime when(QDate(2019, 3, 4), QTime(5, 6, 7));
    {
        QFile f(src.filePath("NMBR.ZIP"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    QStringList names;
    QList<qint64> sizes;
    QDateTime seenDate;
    onPrepare = [&] {
        names << comm.XferFileName();
        sizes << comm.XferFileSize();
        if (comm.XferFileName() == "nmbr.zip")
            seenDate = comm.XferFileDateTime();
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
    };
    ASSERT_TRUE(comm.setDownload(QString())) << comm.LastError().toStdString();
    startPeer("kermit", ckermit(peerEnd, "send *"), src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    // A name in capitals arrives in lower case, as Kermit receivers store it here.
    EXPECT_EQ(names, (QStringList{"nmbr.zip", "b c.txt"}));
    EXPECT_EQ(sizes, (QList<qint64>{150000, 3000}));
    EXPECT_EQ(seenDate, when);
    EXPECT_TRUE(readFile(dst.filePath("nmbr.zip")) == a);
    EXPECT_TRUE(readFile(dst.filePath("b c.txt")) == b);
    EXPECT_EQ(steps.first(), 1);
    for (short s : {1, 2, 3, 4, 7})
        EXPECT_TRUE(steps.contains(s)) << s;
    EXPECT_LT(steps.indexOf(2), steps.indexOf(3));
    EXPECT_LT(steps.indexOf(3), steps.indexOf(4));
    EXPECT_TRUE(waitPeer());
}

// 6 at "Preparing File" (an existing name under the cancel policy): the
// transfer ends with -1, the sender is told, the file stays as it was.
TEST_F(KermitControl, CancelAtPreparingFileLeavesTheFileAndStopsTheSender)
{
    writeFile(src.filePath("NMBR.ZIP"), randomBytes(50000, 3));
    writeFile(dst.filePath("nmbr.zip"), "old");
    onPrepare = [&] {
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
        comm.setXferStatus(6);
    };
    ASSERT_TRUE(comm.setDownload(QString()));
    startPeer("kermit", ckermit(peerEnd, "send NMBR.ZIP"), src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), -1);
    EXPECT_TRUE(steps.contains(6));
    EXPECT_EQ(readFile(dst.filePath("nmbr.zip")), "old");
    EXPECT_TRUE(waitPeer());
    EXPECT_NE(peer.exitCode(), 0);
}

TEST_F(KermitControl, UploadOfSeveralFiles)
{
    const QByteArray a = randomBytes(100000, 4), b = randomBytes(10, 5);
    writeFile(src.filePath("A.ZIP"), a);
    writeFile(src.filePath("with blank.zip"), b);
    startPeer("kermit", ckermit(peerEnd, "receive"), dst.path());
    ASSERT_TRUE(PtyPeers::waitUntilOpen(peer.processId(), peerEnd));
    ASSERT_TRUE(comm.setUploadList({src.filePath("A.ZIP"), src.filePath("with blank.zip")}));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(waitPeer());
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_TRUE(readFile(dst.filePath("A.ZIP")) == a);
    EXPECT_TRUE(readFile(dst.filePath("with blank.zip")) == b);
    EXPECT_EQ(steps.count(7), 2);
}

// The user's cancel and a lost carrier in the middle of a download. The
// line is paced so that the download runs for seconds and the cancel comes
// in the middle of it however fast the machine is.
TEST_F(KermitControl, CancelAndLostCarrier)
{
    comm.setPortOpen(false);
    relay.kill();
    relay.waitForFinished(2000);
    openLine({"--cps", "40000"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "cancel" : "lost carrier");
        steps.clear();
        writeFile(src.filePath("big.bin"), randomBytes(600000, 6));
        QDir(dst.path()).removeRecursively();
        QDir().mkpath(dst.path());
        onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
        bool done = false;
        onStep = [&](short s) {
            if (s == 4 && !done && QFileInfo(dst.filePath("big.bin")).size() > 20000) {
                done = true;
                if (round == 0)
                    comm.CancelTransfer();
                else
                    CommControlTestSeam::carrierChanged(comm, false);
            }
        };
        ASSERT_TRUE(comm.setDownload(QString()));
        startPeer("kermit", ckermit(peerEnd, "send big.bin"), src.path());
        ASSERT_TRUE(waitEnd());
        EXPECT_TRUE(done);
        EXPECT_EQ(comm.XferStatus(), -1);
        EXPECT_TRUE(steps.contains(round == 0 ? 6 : 8));
        // What arrived stays.
        const QByteArray got = readFile(dst.filePath("big.bin"));
        EXPECT_GT(got.size(), 20000);
        EXPECT_LT(got.size(), 600000);
        EXPECT_TRUE(got == readFile(src.filePath("big.bin")).left(got.size()));
        if (round == 0) {
            EXPECT_TRUE(waitPeer());  // the error packet stopped the sender
            EXPECT_NE(peer.exitCode(), 0);
        }
        peer.kill();
        peer.waitForFinished(2000);
        onStep = nullptr;
    }
}
