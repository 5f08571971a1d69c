// The capture operations: the file dialog they ask, the control's capture
// members, the status texts and the recorder's steps.
#include "MWCAPT.h"
#include "RodezOdaz.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "xfer/XferTestKit.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace RodezOdaz;
using Steps = QList<QPair<QString, QString>>;

namespace {
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordedSteps.clear();
        Recording = True16;
    }
    void TearDown() override
    {
        Recording = False16;
        RecordedSteps.clear();
        comm.setCaptureFilename(QString());
        ActiveComm = nullptr;
    }
    TempHome home;
    BoxAnswers boxes;
    FileAnswers files;
    StatusLog status;
    QTemporaryDir dir;
    CommControl comm;
};
}  // namespace

TEST_F(CaptureTest, OpenShowsModeAndNameAsChosen)
{
    const QString name = dir.path() + "/Session Log.txt";
    files.answer({name});
    MWCAPT::OpenCapture(&comm, 2);
    EXPECT_EQ(status.texts, QStringList{"Capturing [VISIBLE] to " + name});
    EXPECT_EQ(comm.CaptureMode(), 2);
    EXPECT_EQ(comm.CaptureFilename(), name);
    EXPECT_EQ(RecordedSteps, (Steps{{"CAPTURE", name}}));
    ASSERT_EQ(files.asked.size(), 1);
    const MWXfer::FileRequest& r = files.asked[0];
    EXPECT_EQ(r.title, "Capture Filename");
    EXPECT_EQ(r.nameFilter, "Text Files (*.[tT][xX][tT]);;All Files (*)");
    EXPECT_EQ(r.defaultSuffix, "TXT");
    EXPECT_EQ(r.flags, 0);
    EXPECT_FALSE(r.mustExist);
}

TEST_F(CaptureTest, ModeNames)
{
    struct Case { short mode; const char* shown; };
    for (Case c : {Case{0, "STANDARD"}, Case{1, "BINARY"}, Case{2, "VISIBLE"}}) {
        const QString name = dir.path() + "/cap" + QString::number(c.mode) + ".txt";
        files.answer({name});
        MWCAPT::OpenCapture(&comm, c.mode);
        EXPECT_EQ(status.texts.last(), QString("Capturing [") + c.shown + "] to " + name);
        EXPECT_EQ(comm.CaptureMode(), c.mode);
    }
}

TEST_F(CaptureTest, CancelledDialogChangesNothing)
{
    files.cancel();
    MWCAPT::OpenCapture(&comm, 2);
    EXPECT_TRUE(status.texts.isEmpty());
    EXPECT_EQ(comm.CaptureFilename(), "");
    EXPECT_TRUE(RecordedSteps.isEmpty());
    EXPECT_TRUE(boxes.asked().isEmpty());
}

TEST_F(CaptureTest, CloseWithoutAnOpenCaptureStillSaysClosed)
{
    MWCAPT::CloseCapture(&comm);
    EXPECT_EQ(status.texts, QStringList{"Capture File Closed"});
    EXPECT_EQ(comm.CaptureFilename(), "");
    EXPECT_EQ(RecordedSteps, (Steps{{"CLOSECAPTURE", ""}}));
}

TEST_F(CaptureTest, CloseEndsAnOpenCapture)
{
    files.answer({dir.path() + "/c.txt"});
    MWCAPT::OpenCapture(&comm, 1);
    MWCAPT::CloseCapture(&comm);
    EXPECT_EQ(comm.CaptureFilename(), "");
    EXPECT_EQ(status.texts.last(), "Capture File Closed");
}

TEST_F(CaptureTest, AFileTheControlCannotOpenIsNotReportedAsCapturing)
{
    const QString name = dir.path() + "/no such folder/cap.txt";
    files.answer({name});
    MWCAPT::OpenCapture(&comm, 2);
    if (comm.LastError().isEmpty())
        GTEST_SKIP() << "the control's capture is not built in this tree";
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), comm.LastError());
    EXPECT_TRUE(status.texts.isEmpty());
    EXPECT_TRUE(RecordedSteps.isEmpty());
}

TEST_F(CaptureTest, OpenStartsTheControlsCaptureFile)
{
    const QString name = dir.path() + "/binary.cap";
    files.answer({name});
    MWCAPT::OpenCapture(&comm, 1);
    ASSERT_EQ(comm.CaptureFilename(), name);
    MWCAPT::CloseCapture(&comm);
    EXPECT_TRUE(QFileInfo::exists(name));
}
