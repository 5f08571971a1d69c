// CompuServe B+ through the serial control, as the program uses it, with
// the test host on the other end: a download with its steps, an upload the
// host names, a failing host, cancel and a lost carrier.
#include "ControlPeers.h"

using namespace ControlPeers;

namespace {

struct BPlusControl : ControlTest {
    void SetUp() override
    {
        ControlTest::SetUp();
        openLine();
        ASSERT_TRUE(comm.setXferProtocol(CommControl::CompuServeBPlus));
        comm.setXferStatusDialog(1);
    }
    void host(const QStringList& args)
    {
        startPeer(BinDir() + "/bplushost", QStringList{"--port", peerEnd, "--timeout", "30"} + args, src.path());
    }
};

}  // namespace

TEST_F(BPlusControl, DownloadReportsTheStepsAndTheName)
{
    const QByteArray a = randomBytes(100000, 1);
    writeFile(src.filePath("NMBR.ZIP"), a);
    QString seen;
    onPrepare = [&] {
        seen = comm.XferFileName();
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
    };
    ASSERT_TRUE(comm.setDownload(QString()));
    host({"--download", src.filePath("NMBR.ZIP")});
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_EQ(seen, "NMBR.ZIP");
    EXPECT_TRUE(readFile(dst.filePath("NMBR.ZIP")) == a);
    for (short s : {1, 2, 3, 4, 7})
        EXPECT_TRUE(steps.contains(s)) << s;
    EXPECT_TRUE(waitPeer());
    EXPECT_EQ(peer.exitCode(), 0);
}

// Upload with no file name: the host names the file, which the control
// takes from the current folder by its base name.
TEST_F(BPlusControl, UploadOfTheFileTheHostNames)
{
    const QByteArray a = randomBytes(70000, 2);
    writeFile(src.filePath("MSG.TXT"), a);
    const QString before = QDir::currentPath();
    QDir::setCurrent(src.path());
    ASSERT_TRUE(comm.setUpload(QString())) << comm.LastError().toStdString();
    host({"--upload", "../MSG.TXT", "--dir", dst.path()});
    const bool ended = waitEnd();
    QDir::setCurrent(before);
    ASSERT_TRUE(ended);
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(waitPeer());
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_TRUE(readFile(dst.filePath("MSG.TXT")) == a);
}

TEST_F(BPlusControl, AFailingHostEndsWithTransferAborted)
{
    writeFile(src.filePath("NMBR.ZIP"), randomBytes(200000, 3));
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    ASSERT_TRUE(comm.setDownload(QString()));
    host({"--download", src.filePath("NMBR.ZIP"), "--fail-after", "10"});
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), -1);
    EXPECT_TRUE(steps.contains(6));
    EXPECT_EQ(steps.last(), -1);
}

TEST_F(BPlusControl, CancelAndLostCarrier)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "cancel" : "lost carrier");
        steps.clear();
        writeFile(src.filePath("BIG.BIN"), randomBytes(3000000, 4));
        onPrepare = [&] { comm.setXferFileName(dst.filePath(QString("BIG%1.BIN").arg(round))); };
        bool done = false;
        onStep = [&](short s) {
            if (s == 4 && !done && QFileInfo(dst.filePath(QString("BIG%1.BIN").arg(round))).size() > 20000) {
                done = true;
                if (round == 0)
                    comm.CancelTransfer();
                else
                    CommControlTestSeam::carrierChanged(comm, false);
            }
        };
        ASSERT_TRUE(comm.setDownload(QString()));
        host({"--download", src.filePath("BIG.BIN")});
        ASSERT_TRUE(waitEnd());
        EXPECT_EQ(comm.XferStatus(), -1);
        EXPECT_TRUE(steps.contains(round == 0 ? 6 : 8));
        if (round == 0) {
            EXPECT_TRUE(waitPeer());  // the failure packet reached the host
            EXPECT_NE(peer.exitCode(), 0);
        }
        peer.kill();
        peer.waitForFinished(2000);
        onStep = nullptr;
    }
}
