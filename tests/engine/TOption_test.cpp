// The transfer options dialog and the transfer folder check behind it.
#include "AppPaths.h"
#include "COMMDESK1Vars.h"
#include "MWXfer.h"
#include "TOption.h"
#include "TestEnv.h"
#include "xfer/XferTestKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QRadioButton>

namespace {

class TOptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = TOption::Instance();
        COMMDESK1::DownloadDir.clear();
        COMMDESK1::UploadDir.clear();
        COMMDESK1::ZmodemOption = 0;
        COMMDESK1::TransferOption = 0;
    }
    QLineEdit* text(int n) { return Child<QLineEdit>(w, n == 1 ? "Text1" : "Text2"); }
    QRadioButton* option(int group, int index)
    {
        return Child<QRadioButton>(w, QStringLiteral("Option%1_%2").arg(group).arg(index).toLatin1().constData());
    }
    QString statusFor(QWidget* control)
    {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(control, &in);
        return Child<QLabel>(w, "Status")->text();
    }

    TempHome home;
    BoxAnswers boxes;
    TOption* w = nullptr;
};

}  // namespace

TEST_F(TOptionTest, TextsOfTheWindow)
{
    EXPECT_EQ(w->windowTitle(), "Transfer Options");
    EXPECT_EQ(Child<QGroupBox>(w, "Frame1")->title(), "ZModem Options");
    EXPECT_EQ(Child<QGroupBox>(w, "Frame2")->title(), "Other Transfer Options");
    const QStringList o1 = {"Auto Resume", "Skip", "Rename", "Overwrite"};
    const QStringList o2 = {"Cancel", "Rename", "Overwrite"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(option(1, i)->text(), o1[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(option(2, i)->text(), o2[i]);
    EXPECT_EQ(Child<QLabel>(w, "Label1")->text(), "Download Directory");
    EXPECT_EQ(Child<QLabel>(w, "Label2")->text(), "Upload Directory");
    EXPECT_EQ(Child<QAbstractButton>(w, "Okay")->text(), "Ok");
    EXPECT_EQ(Child<QAbstractButton>(w, "Cancel")->text(), "Cancel");
}

TEST_F(TOptionTest, HelpTextsFollowTheFocus)
{
    const char* help1[] = {"ZModem transfers will be automatically resumed",
                           "ZModem transfers will skip files if they arlready exist",
                           "ZModem transfers will automatically rename the file if it exists",
                           "ZModem transfers will overwrite the file if it already exists"};
    const char* help2[] = {"File transfers will be canceled if file already exists",
                           "File transfers will automatically rename the file if it exists",
                           "File transfers will overwrite the file if it already exists"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(statusFor(option(1, i)), help1[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statusFor(option(2, i)), help2[i]);
    text(1)->setText("/some/folder/");
    EXPECT_EQ(statusFor(text(1)), "Path for downloaded files");
    EXPECT_EQ(text(1)->selectedText(), "/some/folder/");
    EXPECT_EQ(statusFor(text(2)), "Path for uploaded files");
}

TEST_F(TOptionTest, EmptyFoldersShowTheProgramFolder)
{
    WhileModal(w, [&] { w->exec(); }, [&] {
        EXPECT_EQ(text(1)->text(), home.home());
        EXPECT_EQ(text(2)->text(), home.home());
        EXPECT_TRUE(home.home().endsWith('/'));
        EXPECT_TRUE(option(1, 0)->isChecked());
        EXPECT_TRUE(option(2, 0)->isChecked());
        Click(w, "Cancel");
    });
}

TEST_F(TOptionTest, OkStoresFoldersAsTypedAndThePolicies)
{
    QDir().mkpath(home.path("Mixed Case/In"));
    WhileModal(w, [&] { w->exec(); }, [&] {
        text(1)->setText(home.path("Mixed Case/In"));
        text(2)->setText(home.path("temp/"));
        option(1, 2)->setChecked(true);
        option(2, 1)->setChecked(true);
        Click(w, "Okay");
    });
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(COMMDESK1::DownloadDir, home.path("Mixed Case/In/"));
    EXPECT_EQ(COMMDESK1::UploadDir, home.path("temp/"));
    EXPECT_EQ(COMMDESK1::ZmodemOption, 2);
    EXPECT_EQ(COMMDESK1::TransferOption, 1);
    EXPECT_TRUE(boxes.asked().isEmpty());
    // The next opening shows the stored values.
    WhileModal(w, [&] { w->exec(); }, [&] {
        EXPECT_EQ(text(1)->text(), home.path("Mixed Case/In/"));
        EXPECT_TRUE(option(1, 2)->isChecked());
        EXPECT_TRUE(option(2, 1)->isChecked());
        Click(w, "Cancel");
    });
}

TEST_F(TOptionTest, OkCreatesAMissingFolderAfterTheNotice)
{
    WhileModal(w, [&] { w->exec(); }, [&] {
        text(1)->setText(home.path("incoming"));
        text(2)->setText(home.path("data"));
        Click(w, "Okay");
    });
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), home.path("incoming/") + "\nwill be created");
    EXPECT_TRUE(QFileInfo(home.path("incoming")).isDir());
    EXPECT_EQ(COMMDESK1::DownloadDir, home.path("incoming/"));
}

TEST_F(TOptionTest, CancelAfterEditingChangesNothing)
{
    COMMDESK1::DownloadDir = home.path("temp/");
    COMMDESK1::ZmodemOption = 3;
    WhileModal(w, [&] { w->exec(); }, [&] {
        EXPECT_TRUE(option(1, 3)->isChecked());
        text(1)->setText("/elsewhere/");
        option(1, 1)->setChecked(true);
        option(2, 2)->setChecked(true);
        Click(w, "Cancel");
    });
    EXPECT_EQ(COMMDESK1::DownloadDir, home.path("temp/"));
    EXPECT_EQ(COMMDESK1::ZmodemOption, 3);
    EXPECT_EQ(COMMDESK1::TransferOption, 0);
    WhileModal(w, [&] { w->exec(); }, [&] {
        EXPECT_EQ(text(1)->text(), home.path("temp/"));
        EXPECT_TRUE(option(1, 3)->isChecked());
        EXPECT_TRUE(option(2, 0)->isChecked());
        Click(w, "Cancel");
    });
}

TEST_F(TOptionTest, AnEmptyFolderIsRefused)
{
    COMMDESK1::DownloadDir = home.path("temp/");
    COMMDESK1::UploadDir = home.path("data/");
    for (int box : {1, 2}) {
        bool stayedOpen = false;
        WhileModal(w, [&] { w->exec(); }, [&] {
            option(1, 1)->setChecked(true);
            text(box)->setText("  ");
            Click(w, "Okay");
            stayedOpen = w->isVisible();
            Click(w, "Cancel");
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(boxes.lastPrompt(), box == 1 ? "Please enter a download directory." : "Please enter an upload directory.");
    }
    EXPECT_EQ(COMMDESK1::DownloadDir, home.path("temp/"));
    EXPECT_EQ(COMMDESK1::UploadDir, home.path("data/"));
    EXPECT_EQ(COMMDESK1::ZmodemOption, 0);
}

// ---- MWSetTransferDirs ----

TEST_F(TOptionTest, TransferDirsAppendTheSlashToTheCallersVariables)
{
    QString down = home.path("temp"), up = home.path("data/");
    MWXfer::MWSetTransferDirs(down, up);
    EXPECT_EQ(down, home.path("temp/"));
    EXPECT_EQ(up, home.path("data/"));
    EXPECT_TRUE(boxes.asked().isEmpty());
}

TEST_F(TOptionTest, TransferDirsCreateOneLevelOnly)
{
    QString down = home.path("new"), up = home.path("a/b/");
    MWXfer::MWSetTransferDirs(down, up);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt, home.path("new/") + "\nwill be created");
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::Exclamation);
    EXPECT_EQ(boxes.asked()[1].prompt, "Path not found! Can only create a directory one level deep.");
    EXPECT_TRUE(QFileInfo(home.path("new")).isDir());
    EXPECT_FALSE(QFileInfo::exists(home.path("a")));
    EXPECT_EQ(up, home.path("a/b/"));  // kept as given
}

TEST_F(TOptionTest, TransferDirsRefuseAFileInTheWay)
{
    home.writeFile("data/plain", "x");
    QString down = home.path("data/plain"), up = home.path("data/plain/sub");
    MWXfer::MWSetTransferDirs(down, up);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt,
              home.path("data/plain") + "\n\nA file by this name exists. Cannot use it as a transfer directory.");
    EXPECT_EQ(boxes.asked()[1].prompt, "Path not found! Can only create a directory one level deep.");
    EXPECT_EQ(down, home.path("data/plain/"));
}

TEST_F(TOptionTest, TransferDirsReportAFolderThatCannotBeMade)
{
    // A folder below a file system that refuses new entries.
    if (!QFileInfo("/proc").isDir())
        GTEST_SKIP() << "no /proc";
    QString down = "/proc/stormeye-transfer", up = home.path("temp/");
    MWXfer::MWSetTransferDirs(down, up);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt, "/proc/stormeye-transfer/\nwill be created");
    EXPECT_EQ(boxes.asked()[1].prompt, "/proc/stormeye-transfer/\ncould not be created!");
}
