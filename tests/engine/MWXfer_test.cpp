// The transfer dialog: its controls, the enable rules per mode and protocol,
// OK and Cancel, Browse, and what Download, Upload and MWSetProtocol hand to
// the serial control (seen through the recorder's steps and the control).
#include "COMMDESK1Vars.h"
#include "MWXfer.h"
#include "RodezOdaz.h"
#include "MouseDriver.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "xfer/XferTestKit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace RodezOdaz;
using Steps = QList<QPair<QString, QString>>;

namespace {

class MWXferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = MWXfer::Instance();
        COMMDESK1::DownloadDir = home.path("temp/");
        COMMDESK1::UploadDir = home.path("data/");
        RecordedSteps.clear();
        Recording = True16;
        comm.setXferProtocol(CommControl::XmodemCRC);
        comm.setXferStatusDialog(0);
    }
    void TearDown() override
    {
        Recording = False16;
        RecordedSteps.clear();
        ActiveComm = nullptr;  // the control ends with the test
    }
    QComboBox* list() { return Child<QComboBox>(w, "CmbProtocol"); }
    QLineEdit* name() { return Child<QLineEdit>(w, "TxtFilename"); }
    QString path() { return Child<QLabel>(w, "LblPath")->text(); }
    bool nameControlsEnabled(bool expected)
    {
        for (const char* n : {"LblFolder", "LblPath", "LblFilename", "TxtFilename", "CmdBrowse"})
            if (Child<QWidget>(w, n)->isEnabled() != expected)
                return false;
        return true;
    }

    TempHome home;
    BoxAnswers boxes;
    FileAnswers files;
    StatusLog status;
    CommControl comm;
    MWXfer* w = nullptr;
};

}  // namespace

TEST_F(MWXferTest, ControlsAndProtocolList)
{
    EXPECT_EQ(Child<QLabel>(w, "LblFolder")->text(), "Folder:");
    EXPECT_EQ(Child<QLabel>(w, "LblProtocol")->text(), "&Protocol:");
    EXPECT_EQ(Child<QLabel>(w, "LblFilename")->text(), "&Filename:");
    EXPECT_EQ(Child<QAbstractButton>(w, "CmdBrowse")->text(), "&Browse...");
    EXPECT_EQ(Child<QAbstractButton>(w, "CmdOkCancel_0")->text(), "OK");
    EXPECT_EQ(Child<QAbstractButton>(w, "CmdOkCancel_1")->text(), "&Cancel");
    const QStringList expected = {"Xmodem-Checksum", "Xmodem-CRC", "Xmodem-1K", "Ymodem-Batch", "Ymodem-G",
                                  "Zmodem", "Kermit", "CompuServe B+", "ASCII"};
    ASSERT_EQ(list()->count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(list()->itemText(i), expected[i]);
    EXPECT_EQ(MWXfer::Instance(), w);  // one window
}

TEST_F(MWXferTest, ReceiveModeDisablesTheNameForBatchProtocols)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        EXPECT_EQ(w->windowTitle(), "Receive File");
        EXPECT_EQ(path(), home.path("temp"));  // without its final "/"
        EXPECT_EQ(list()->currentIndex(), 1);  // the control's protocol
        for (int p = 0; p < 9; ++p) {
            name()->setText("x.bin");
            list()->setCurrentIndex(p);
            const bool batch = p >= 3 && p <= 7;
            EXPECT_TRUE(nameControlsEnabled(!batch)) << p;
            EXPECT_EQ(name()->text().isEmpty(), batch) << p;
        }
        Click(w, "CmdOkCancel_1");
    });
    EXPECT_FALSE(DialogOK);
    EXPECT_FALSE(w->isVisible());
}

// The protocol chosen with the mouse in the open list, and with the arrow
// keys on the closed one, runs the same rule as one set by the program.
TEST_F(MWXferTest, ProtocolChosenWithTheMouseAndTheKeys)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        name()->setText("x.bin");
        ChooseWithMouse(list(), 5);  // Zmodem: a batch protocol names its files
        EXPECT_EQ(list()->currentIndex(), 5);
        EXPECT_TRUE(nameControlsEnabled(false));
        EXPECT_TRUE(name()->text().isEmpty());
        ChooseWithMouse(list(), 2);  // Xmodem-1K needs a name
        EXPECT_TRUE(nameControlsEnabled(true));
        list()->setFocus();
        KeyOn(list(), Qt::Key_Down);  // Ymodem-Batch
        EXPECT_EQ(list()->currentIndex(), 3);
        EXPECT_TRUE(nameControlsEnabled(false));
        KeyOn(list(), Qt::Key_Up);
        EXPECT_TRUE(nameControlsEnabled(true));
        Click(w, "CmdOkCancel_1");
    });
}

TEST_F(MWXferTest, SendModeDisablesTheNameOnlyForCompuServe)
{
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        EXPECT_EQ(w->windowTitle(), "Send File");
        EXPECT_EQ(path(), home.path("data"));
        for (int p = 0; p < 9; ++p) {
            name()->setText("x.bin");
            list()->setCurrentIndex(p);
            EXPECT_TRUE(nameControlsEnabled(p != 7)) << p;
            EXPECT_EQ(name()->text().isEmpty(), p == 7) << p;
        }
        Click(w, "CmdOkCancel_1");
    });
}

TEST_F(MWXferTest, ProtocolModeKeepsTheNameDisabled)
{
    comm.setXferProtocol(CommControl::Kermit);
    WhileModal(w, [&] { EXPECT_FALSE(MWXfer::MWSetProtocol(&comm)); }, [&] {
        EXPECT_EQ(w->windowTitle(), "Set Protocol");
        EXPECT_EQ(list()->currentIndex(), 6);
        EXPECT_TRUE(list()->isEnabled());
        for (int p : {0, 5, 8, 2}) {
            list()->setCurrentIndex(p);
            EXPECT_TRUE(nameControlsEnabled(false)) << p;
        }
        Click(w, "CmdOkCancel_1");
    });
    EXPECT_EQ(comm.XferProtocol(), CommControl::Kermit);
    EXPECT_TRUE(RecordedSteps.isEmpty());
}

TEST_F(MWXferTest, OkWithAnEmptyNameWherePositionNeedsOne)
{
    struct Case { bool send; int pos; bool needsName; };
    const Case cases[] = {
        {false, 0, true}, {false, 1, true}, {false, 2, true}, {false, 3, false}, {false, 5, false},
        {false, 7, false}, {false, 8, true}, {true, 0, true}, {true, 3, true}, {true, 5, true},
        {true, 6, true}, {true, 7, false}, {true, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.send ? "send " : "receive ") << c.pos);
        auto nameBoxes = [&] {
            int n = 0;
            for (const MsgBox::Request& r : boxes.asked())
                n += r.prompt == "You must enter a filename!" && r.style == MsgBox::OKOnly;
            return n;
        };
        const int asked = nameBoxes();
        bool stayedOpen = false;
        WhileModal(w, [&] { c.send ? MWXfer::Upload(&comm) : MWXfer::Download(&comm); }, [&] {
            list()->setCurrentIndex(c.pos);
            name()->clear();
            Click(w, "CmdOkCancel_0");
            stayedOpen = w->isVisible();
            if (stayedOpen)
                Click(w, "CmdOkCancel_1");
        });
        EXPECT_EQ(stayedOpen, c.needsName);
        EXPECT_EQ(nameBoxes(), asked + (c.needsName ? 1 : 0));
        if (!c.needsName) {
            EXPECT_TRUE(DialogOK);
        }
    }
}

TEST_F(MWXferTest, ReceiveWithZmodemNeedsNoNameAndStartsTheControl)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        list()->setCurrentIndex(5);
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(w->Tag(), "X");
    EXPECT_EQ(comm.XferProtocol(), CommControl::Zmodem);
    EXPECT_EQ(comm.XferStatusDialog(), 1);
    EXPECT_EQ(TransferProtocol, 5);
    EXPECT_EQ(MW_TransferType, XferDownload);
    EXPECT_EQ(TransferFile, "");
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "ZMODEM"}, {"DOWNLOAD", ""}}));
}

TEST_F(MWXferTest, ReceiveWithXmodemKeepsTheNameAsTyped)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        list()->setCurrentIndex(2);
        name()->setText("Weather Report.txt");
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(TransferFile, "Weather Report.txt");
    EXPECT_EQ(comm.XferProtocol(), CommControl::Xmodem1K);
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "XMODEM-1K"}, {"DOWNLOAD", "Weather Report.txt"}}));
}

TEST_F(MWXferTest, ReceiveAsPlainTextAsksForCapture)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        list()->setCurrentIndex(8);
        name()->setText("notes.txt");
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(w->Tag(), "ASCII");
    EXPECT_EQ(boxes.lastPrompt(), "To download an ASCII file, turn capture on");
    EXPECT_EQ(comm.XferProtocol(), CommControl::XmodemCRC);  // unchanged
    EXPECT_EQ(comm.XferStatusDialog(), 0);
    EXPECT_TRUE(RecordedSteps.isEmpty());
}

TEST_F(MWXferTest, CancelStartsNothing)
{
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        list()->setCurrentIndex(5);
        Click(w, "CmdOkCancel_1");
    });
    EXPECT_FALSE(DialogOK);
    EXPECT_EQ(comm.XferProtocol(), CommControl::XmodemCRC);
    EXPECT_EQ(comm.XferStatusDialog(), 0);
    EXPECT_TRUE(RecordedSteps.isEmpty());
    EXPECT_FALSE(w->isVisible());
}

// The dialog's mode is what the main window reads as the transfer in hand
// (the automatic Zmodem receive waits for 0): a showing that hands nothing
// to the control leaves none pending.
TEST_F(MWXferTest, ADialogThatStartsNothingLeavesNoTransferPending)
{
    struct Case {
        const char* name;
        std::function<void()> show;
        int position;   // chosen in the list
        const char* typed;
        const char* button;
    };
    const Case cases[] = {
        {"receive cancelled", [&] { MWXfer::Download(&comm); }, 5, "", "CmdOkCancel_1"},
        {"receive as plain text", [&] { MWXfer::Download(&comm); }, 8, "notes.txt", "CmdOkCancel_0"},
        {"send cancelled", [&] { MWXfer::Upload(&comm); }, 5, "a.zip", "CmdOkCancel_1"},
        {"send as plain text", [&] { MWXfer::Upload(&comm); }, 8, "notes.txt", "CmdOkCancel_0"},
        {"protocol chosen", [&] { MWXfer::MWSetProtocol(&comm); }, 5, "", "CmdOkCancel_0"},
        {"protocol cancelled", [&] { MWXfer::MWSetProtocol(&comm); }, 6, "", "CmdOkCancel_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MW_TransferType = 0;
        WhileModal(w, c.show, [&] {
            list()->setCurrentIndex(c.position);
            if (*c.typed)
                name()->setText(QString::fromLatin1(c.typed));
            Click(w, c.button);
        });
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(MW_TransferType, 0);
    }
}

TEST_F(MWXferTest, CloseBoxCountsAsAcceptance)
{
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] { w->close(); });
    EXPECT_TRUE(DialogOK);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MWXferTest, BrowseSeveralFilesKeepsNamesWithBlanksWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/In Box";
    QDir().mkpath(folder);
    files.answer({folder + "/a b.zip", folder + "/C.ZIP"});
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        list()->setCurrentIndex(5);
        Click(w, "CmdBrowse");
        EXPECT_EQ(path(), folder);
        EXPECT_EQ(name()->text(), "\"a b.zip\" \"C.ZIP\"");
        Click(w, "CmdOkCancel_0");
    });
    ASSERT_EQ(files.asked.size(), 1);
    const MWXfer::FileRequest& r = files.asked[0];
    EXPECT_EQ(r.title, "Send File");
    EXPECT_EQ(r.flags, 4608);
    EXPECT_TRUE(r.multiSelect);
    EXPECT_EQ(r.defaultSuffix, "ZIP");
    EXPECT_EQ(r.nameFilter, "PKWare Zip Files (*.[zZ][iI][pP]);;All Files (*)");
    EXPECT_EQ(r.folder, home.path("data/"));
    EXPECT_EQ(comm.XferProtocol(), CommControl::Zmodem);
    EXPECT_EQ(RecordedSteps,
              (Steps{{"PROTOCOL", "ZMODEM"}, {"UPLOAD", folder + "/a b.zip"}, {"UPLOAD", folder + "/C.ZIP"}}));
    EXPECT_EQ(TransferDir, folder);
}

TEST_F(MWXferTest, BrowseOneFileSplitsAtTheLastSlash)
{
    struct Case { int pos; int flags; };
    for (Case c : {Case{0, 4096}, Case{8, 4096}, Case{3, 4608}, Case{6, 4608}}) {
        SCOPED_TRACE(c.pos);
        files.answer({"/srv/outgoing files/my report.zip"});
        WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
            list()->setCurrentIndex(c.pos);
            Click(w, "CmdBrowse");
            EXPECT_EQ(path(), "/srv/outgoing files");
            EXPECT_EQ(name()->text(), "my report.zip");
            Click(w, "CmdOkCancel_1");
        });
        ASSERT_FALSE(files.asked.isEmpty());
        EXPECT_EQ(files.asked.last().flags, c.flags);
    }
}

TEST_F(MWXferTest, BrowseForCompuServeAndReceiveUsesNoFilter)
{
    files.cancel();
    files.cancel();
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        list()->setCurrentIndex(0);
        name()->setText("keep.txt");
        Click(w, "CmdBrowse");
        EXPECT_EQ(name()->text(), "keep.txt");  // cancelled: nothing changes
        Click(w, "CmdOkCancel_1");
    });
    ASSERT_EQ(files.asked.size(), 1);
    EXPECT_EQ(files.asked[0].title, "Receive File");
    EXPECT_EQ(files.asked[0].nameFilter, "");
    EXPECT_EQ(files.asked[0].flags, 0);
    EXPECT_EQ(files.asked[0].folder, home.path("temp/"));
}

TEST_F(MWXferTest, BrowseResultEndingInDotStarLosesIt)
{
    files.answer({"/srv/files/archive.*"});
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        list()->setCurrentIndex(1);
        Click(w, "CmdBrowse");
        EXPECT_EQ(name()->text(), "archive");
        EXPECT_EQ(path(), "/srv/files");
        Click(w, "CmdOkCancel_1");
    });
}

TEST_F(MWXferTest, SendPutsTheFolderBeforeRelativeNamesOnly)
{
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        list()->setCurrentIndex(3);
        name()->setText("one.zip /abs/two.zip \"three four.zip\"");
        Click(w, "CmdOkCancel_0");
    });
    const QString folder = home.path("data/");
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "YMODEM-BATCH"},
                                    {"UPLOAD", folder + "one.zip"},
                                    {"UPLOAD", "/abs/two.zip"},
                                    {"UPLOAD", folder + "three four.zip"}}));
    EXPECT_EQ(TransferProtocol, 3);
    EXPECT_EQ(comm.XferStatusDialog(), 1);
}

TEST_F(MWXferTest, SendWithCompuServeNeedsNoName)
{
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        list()->setCurrentIndex(7);
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_TRUE(DialogOK);
    EXPECT_EQ(comm.XferProtocol(), CommControl::CompuServeBPlus);
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "COMPUSERVE"}}));
}

TEST_F(MWXferTest, SetProtocolChoosesTheControlsProtocol)
{
    WhileModal(w, [&] { EXPECT_FALSE(MWXfer::MWSetProtocol(&comm)); }, [&] {
        list()->setCurrentIndex(4);
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(comm.XferProtocol(), CommControl::YmodemG);
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "YMODEM-G"}}));
}

TEST_F(MWXferTest, SetProtocolPlainTextReturnsTrueAndKeepsTheControls)
{
    WhileModal(w, [&] { EXPECT_TRUE(MWXfer::MWSetProtocol(&comm)); }, [&] {
        list()->setCurrentIndex(8);
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(comm.XferProtocol(), CommControl::XmodemCRC);
    EXPECT_EQ(w->Tag(), "ASCII");
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "ASCII"}}));
}

TEST_F(MWXferTest, PlainTextSendOnAClosedPortReportsIt)
{
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        list()->setCurrentIndex(8);
        name()->setText("notes.txt");
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_EQ(LastResult, PortNotOpen);
    EXPECT_EQ(status.texts, (QStringList{"Sending ASCII File", "The Specified Port Is Not Open"}));
    EXPECT_EQ(TransferProtocol, 8);
}

// ---- GetFileName ----

TEST_F(MWXferTest, GetFileNameCancelGivesEmptyText)
{
    files.cancel();
    EXPECT_EQ(MWXfer::GetFileName("Text Files|*.TXT|All Files|*.*||", "TXT", "*.TXT", "Capture Filename", 0), "");
}

TEST_F(MWXferTest, GetFileNameAsksInQtTerms)
{
    TransferDir = "/var/spool/in/";
    files.answer({"/var/spool/in/new capture.txt"});
    EXPECT_EQ(MWXfer::GetFileName("Text Files|*.TXT|All Files|*.*||", "TXT", "*.TXT", "Capture Filename", 0),
              "/var/spool/in/new capture.txt");
    files.answer({"/x/script.scr"});
    EXPECT_EQ(MWXfer::GetFileName("", "", "old.scr", "Execute Script", 4096), "/x/script.scr");
    ASSERT_EQ(files.asked.size(), 2);
    const MWXfer::FileRequest& a = files.asked[0];
    EXPECT_EQ(a.title, "Capture Filename");
    EXPECT_EQ(a.folder, "/var/spool/in/");
    EXPECT_EQ(a.fileName, "");  // a pattern is no name
    EXPECT_EQ(a.defaultSuffix, "TXT");
    EXPECT_FALSE(a.mustExist);  // a new file is allowed
    EXPECT_FALSE(a.multiSelect);
    const MWXfer::FileRequest& b = files.asked[1];
    EXPECT_EQ(b.fileName, "old.scr");
    EXPECT_TRUE(b.mustExist);
    EXPECT_FALSE(b.multiSelect);
}

TEST_F(MWXferTest, GetFileNameSeveralFiles)
{
    files.answer({"/d/x y/one.zip"});
    EXPECT_EQ(MWXfer::GetFileName("", "", "", "Send File", 4608), "/d/x y/one.zip");
    files.answer({"/d/x y/one.zip", "/d/x y/two three.zip"});
    EXPECT_EQ(MWXfer::GetFileName("", "", "", "Send File", 4608), "/d/x y \"one.zip\" \"two three.zip\"");
    EXPECT_TRUE(files.asked.last().multiSelect);
    EXPECT_TRUE(files.asked.last().mustExist);
}

// The real file dialog: a name that does not exist yet is accepted without
// flag 4096, and the filter matches names of any case.
TEST_F(MWXferTest, GetFileNameRealDialogAcceptsANewName)
{
    MWXfer::SetFileResponder({});
    QTemporaryDir dir;
    QFile(dir.path() + "/old.TXT").open(QIODevice::WriteOnly);
    TransferDir = dir.path() + "/";
    QString typed = dir.path() + "/new capture.txt";
    QStringList filters;
    // Once the dialog shows, the name is typed into its name box (as a user
    // would; selectFile does not fill a focused box) and the dialog accepted.
    QTimer typing;
    typing.setInterval(20);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        typing.stop();
        filters = dlg->nameFilters();
        if (auto* box = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            box->setText(typed);
        else
            dlg->selectFile(typed);
        QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    });
    typing.start();
    // Should the dialog never take the name, the test fails instead of hanging.
    QTimer::singleShot(60000, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    EXPECT_EQ(MWXfer::GetFileName("Text Files|*.TXT|All Files|*.*||", "TXT", "*.TXT", "Capture Filename", 0), typed);
    EXPECT_EQ(filters, (QStringList{"Text Files (*.[tT][xX][tT])", "All Files (*)"}));
}

// ---- helpers ----

TEST(MWXferHelpers, FilterConversion)
{
    struct Case { const char* legacy; const char* qt; };
    const Case cases[] = {
        {"Text Files|*.TXT|All Files|*.*||", "Text Files (*.[tT][xX][tT]);;All Files (*)"},
        {"Script Files|*.SCR|All Files|*.*||", "Script Files (*.[sS][cC][rR]);;All Files (*)"},
        {"Pictures|*.BMP;*.gif|", "Pictures (*.[bB][mM][pP] *.[gG][iI][fF])"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MWXfer::QtNameFilter(c.legacy), c.qt) << c.legacy;
}

TEST(MWXferHelpers, FilterPatternsMatchAnyCase)
{
    const QString filter = MWXfer::QtNameFilter("Text Files|*.TXT|");
    const QString pattern = filter.section('(', 1).chopped(1);
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    for (const char* yes : {"a.txt", "B.TXT", "c d.TxT"})
        EXPECT_TRUE(re.match(yes).hasMatch()) << yes;
    for (const char* no : {"a.txt.bak", "a.text", "txt"})
        EXPECT_FALSE(re.match(no).hasMatch()) << no;
}

TEST(MWXferHelpers, SplitNames)
{
    QTemporaryDir dir;
    QFile(dir.path() + "/my file.zip").open(QIODevice::WriteOnly);
    struct Case { QString text; QStringList names; };
    const Case cases[] = {
        {"a.zip b.zip", {"a.zip", "b.zip"}},
        {"\"a b.zip\" \"c.zip\"", {"a b.zip", "c.zip"}},
        {"\"a b.zip\" c.zip  d.zip", {"a b.zip", "c.zip", "d.zip"}},
        {"my file.zip", {"my file.zip"}},          // an existing file with a blank
        {"other file.zip", {"other", "file.zip"}},  // no such file: several names
        {"  x.zip ", {"x.zip"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MWXfer::SplitNames(c.text, dir.path()), c.names) << c.text.toStdString();
}
