// The main window's terminal events through the real serial control: files
// received from lrzsz on the far end of a relayed line, named in the
// download folder under the file-exists policies; keys; the line's events
// from the simulated modem.
#include "DoEvents.h"
#include "MWSCRIPT.h"
#include "SimModem.h"
#include "StatusLine.h"
#include "TestFiles.h"
#include "support/ModemAppTest.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

using ModemAppTest::App;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

const char* const kMark = "<nothing shown>";

// The program on one end of a relayed line, lrzsz on the other.
struct Line : App {
    QProcess relay, peer;
    QString ourEnd, peerEnd;
    QString src;
    QStringList shown;     // status texts, one per event (kMark: nothing shown)
    QList<short> xferSteps;

    void SetUp() override
    {
        App::SetUp();
        if (QStandardPaths::findExecutable("sz").isEmpty())
            GTEST_SKIP() << "lrzsz is not installed";
        writeDb(false);
        ASSERT_EQ(COMMDESK1::Main(QString()), -1);
        src = home.path("src/");
        QDir().mkpath(src);
        // After the window's own handler: what it showed for this event.
        QObject::connect(comm(), &CommControl::OnComm, [this] {
            if (comm()->CommEvent() == CommControl::comEvXferStatus) {
                xferSteps << comm()->XferStatus();
                shown << COMMDESK1::StatusText;
                COMMDESK1::StatusText = kMark;
            }
        });
    }
    void TearDown() override
    {
        for (QProcess* p : {&peer, &relay}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        App::TearDown();
    }
    void openLine(const QStringList& relayOptions = {})
    {
        relay.start(BinDir() + "/xfer", QStringList{"relay"} + relayOptions);
        ASSERT_TRUE(relay.waitForStarted(5000) && relay.waitForReadyRead(5000));
        const QList<QByteArray> ends = relay.readLine().trimmed().split(' ');
        ASSERT_EQ(ends.size(), 2);
        ourEnd = QString::fromLocal8Bit(ends[0]);
        peerEnd = QString::fromLocal8Bit(ends[1]);
        comm()->setDevicePath(ourEnd);
        ASSERT_TRUE(comm()->setSettings("115200,N,8,1"));
        ASSERT_TRUE(comm()->setPortOpen(true)) << comm()->LastError().toStdString();
        comm()->setAutoProcess(1);
    }
    void startPeer(const QString& program, const QStringList& args)
    {
        peer.setWorkingDirectory(src);
        peer.setStandardInputFile(peerEnd);
        peer.setStandardOutputFile(peerEnd);
        peer.start(program, args);
        ASSERT_TRUE(peer.waitForStarted(5000));
    }
    bool waitEnd(int ms = 30000)
    {
        return WaitUntil([&] { return !comm()->XferActive() && !xferSteps.isEmpty() && xferSteps.last() <= 0; },
                         ms);
    }
    static void setDate(const QString& path, const QDateTime& when)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
};

struct ZmodemCase {
    const char* name;
    std::int16_t option;
    const char* existing;     // "", "other", "same" (a first part with the sender's date)
    int takenDigits;          // NMBR.ZI1 .. NMBR.ZI<n> exist already
    const char* receivedAs;   // file in the download folder holding the data afterwards; "" none
    bool existingKept;
};

class ZmodemNaming : public Line, public ::testing::WithParamInterface<ZmodemCase> {};

}  // namespace

// The remote side starts a Zmodem send: the window receives it by itself and
// names the file in the download folder under the Zmodem policy.
TEST_P(ZmodemNaming, AutomaticReceive)
{
    const ZmodemCase& c = GetParam();
    const QByteArray data = TestFiles::randomBytes(60000, 7);
    const QDateTime when(QDate(2021, 8, 9), QTime(10, 11, 12));
    writeFile(src + "NMBR.ZIP", data);
    setDate(src + "NMBR.ZIP", when);
    const QString dl = COMMDESK1::DownloadDir;
    ASSERT_EQ(dl, home.path("temp/"));
    QByteArray old = "old contents";
    const bool same = QString(c.existing) == "same";
    if (same)   // a first part that differs from the data: a resume keeps it
        old = TestFiles::randomBytes(20000, 8);
    if (*c.existing) {
        writeFile(dl + "NMBR.ZIP", old);
        setDate(dl + "NMBR.ZIP", QString(c.existing) == "same" ? when : when.addSecs(-1));
    }
    for (int d = 1; d <= c.takenDigits; ++d)
        writeFile(dl + "NMBR.ZI" + QString::number(d), "taken");
    COMMDESK1::ZmodemOption = c.option;
    comm()->setAutoZmodem(true);
    RodezOdaz::Recording = -1;
    RodezOdaz::RecordedSteps.clear();
    openLine();
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return RodezOdaz::MW_TransferType == 1; }, 10000));
    EXPECT_EQ(RodezOdaz::TransferProtocol, 5);
    EXPECT_EQ(comm()->XferProtocol(), 5);
    EXPECT_EQ(comm()->XferStatusDialog(), 1);
    // The recorder gets the steps that would repeat the receive.
    ASSERT_GE(RodezOdaz::RecordedSteps.size(), 2);
    EXPECT_EQ(RodezOdaz::RecordedSteps[0], qMakePair(QStringLiteral("PROTOCOL"), QStringLiteral("ZMODEM")));
    EXPECT_EQ(RodezOdaz::RecordedSteps[1], qMakePair(QStringLiteral("DOWNLOAD"), QString()));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(RodezOdaz::MW_TransferType, 0);
    if (same) {
        EXPECT_TRUE(readFile(dl + c.receivedAs) == old + data.mid(old.size())) << "not resumed";
    } else if (*c.receivedAs) {
        EXPECT_TRUE(readFile(dl + c.receivedAs) == data) << c.receivedAs;
    }
    if (c.existingKept) {
        EXPECT_EQ(readFile(dl + "NMBR.ZIP"), old);
    }
    // Nothing else appeared.
    const int expected = (*c.existing ? 1 : 0) + c.takenDigits
                         + (*c.receivedAs && QString(c.receivedAs) != "NMBR.ZIP" ? 1 : 0)
                         + (!*c.existing && *c.receivedAs ? 1 : 0);
    EXPECT_EQ(QDir(dl).entryList(QDir::Files).size(), expected) << QDir(dl).entryList(QDir::Files).join(",").toStdString();
    // "Transferring" is shown once in a run of progress steps.
    for (int i = 1; i < xferSteps.size(); ++i) {
        if (xferSteps[i] == 4 && xferSteps[i - 1] == 4) {
            EXPECT_EQ(shown[i], kMark);
        }
    }
    const int firstTransferring = static_cast<int>(xferSteps.indexOf(4));
    if (firstTransferring >= 0) {
        EXPECT_EQ(shown[firstTransferring], "Transferring");
    }
    EXPECT_EQ(shown.last(), "Transfer Successful");
    EXPECT_TRUE(form()->Transfer().fileName.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ZmodemNaming,
    ::testing::Values(ZmodemCase{"NoFileYet", 0, "", 0, "NMBR.ZIP", false},
                      ZmodemCase{"OtherDateResumeCountsAsRename", 0, "other", 0, "NMBR.ZI1", true},
                      ZmodemCase{"SameDateResumes", 0, "same", 0, "NMBR.ZIP", false},
                      ZmodemCase{"Skip", 1, "other", 0, "", true},
                      ZmodemCase{"RenamePastTheNinthDigit", 2, "other", 10, "NMBR.ZI11", true},
                      ZmodemCase{"Overwrite", 3, "other", 0, "NMBR.ZIP", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A sender that names a folder: the file lands in the download folder under
// its base name.
TEST_F(Line, SendersFolderIsLeftOut)
{
    const QByteArray data = TestFiles::randomBytes(3000, 5);
    QDir().mkpath(src + "sub");
    writeFile(src + "sub/NMBR.ZIP", data);
    comm()->setAutoZmodem(true);
    openLine();
    startPeer("sz", {"-q", "-f", "sub/NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return RodezOdaz::MW_TransferType == 1; }, 10000));
    ASSERT_TRUE(waitEnd());
    EXPECT_TRUE(readFile(COMMDESK1::DownloadDir + "NMBR.ZIP") == data);
    EXPECT_FALSE(QFileInfo::exists(COMMDESK1::DownloadDir + "sub"));
    EXPECT_FALSE(QFileInfo::exists(home.path("sub")));
}

// A link in the download folder under the incoming file's name is never
// written through: the data would land outside the folder. With "Auto
// Resume" the name counts as taken and the file is received under the next
// one; with "Overwrite" the file is refused.
TEST_F(Line, LinkInTheDownloadFolderIsNotFollowed)
{
    struct Case {
        const char* name;
        std::int16_t option;
        bool targetExists;
        const char* receivedAs;   // "" refused
    };
    const QByteArray data = TestFiles::randomBytes(3000, 21);
    writeFile(src + "EVIL.TXT", data);
    comm()->setAutoZmodem(true);
    openLine();
    const QString outside = home.path("outside/");
    QDir().mkpath(outside);
    for (const Case c : {Case{"dangling, auto resume", 0, false, "EVIL.TX1"},
                         Case{"to a file, overwrite", 3, true, ""}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(outside + "EVIL.TXT");
        if (c.targetExists)
            writeFile(outside + "EVIL.TXT", "not yours");
        QFile::remove(COMMDESK1::DownloadDir + "EVIL.TX1");
        QFile::remove(COMMDESK1::DownloadDir + "EVIL.TXT");
        ASSERT_TRUE(QFile::link(outside + "EVIL.TXT", COMMDESK1::DownloadDir + "EVIL.TXT"));
        COMMDESK1::ZmodemOption = c.option;
        xferSteps.clear();
        startPeer("sz", {"-q", "EVIL.TXT"});
        ASSERT_TRUE(WaitUntil([&] { return RodezOdaz::MW_TransferType == 1; }, 10000));
        ASSERT_TRUE(waitEnd());
        ASSERT_TRUE(WaitUntil([&] { return peer.state() == QProcess::NotRunning; }, 20000));
        if (c.targetExists)
            EXPECT_EQ(readFile(outside + "EVIL.TXT"), "not yours");
        else
            EXPECT_FALSE(QFileInfo::exists(outside + "EVIL.TXT"));
        if (*c.receivedAs) {
            EXPECT_EQ(comm()->XferStatus(), 0);
            EXPECT_TRUE(readFile(COMMDESK1::DownloadDir + c.receivedAs) == data);
        } else {
            EXPECT_EQ(comm()->XferStatus(), -1);
        }
        EXPECT_TRUE(QFileInfo(COMMDESK1::DownloadDir + "EVIL.TXT").isSymLink());
    }
}

// "Auto Resume" after a Zmodem receive cancelled partway: the part already
// received carries the sender's date, so the next receive of the same file
// continues it in place instead of starting again under a new name.
TEST_F(Line, CancelledZmodemReceiveIsResumedLater)
{
    const QByteArray data = TestFiles::randomBytes(200000, 11);
    writeFile(src + "NMBR.ZIP", data);
    setDate(src + "NMBR.ZIP", QDateTime(QDate(2021, 8, 9), QTime(10, 11, 12)));
    const QString target = COMMDESK1::DownloadDir + "NMBR.ZIP";
    COMMDESK1::ZmodemOption = 0;
    comm()->setAutoZmodem(true);
    openLine({"--cps", "20000"});
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(target).size() >= 20000; }, 20000));
    comm()->CancelTransfer();
    ASSERT_TRUE(waitEnd());
    ASSERT_TRUE(WaitUntil([&] { return peer.state() == QProcess::NotRunning; }, 20000));
    const qint64 part = QFileInfo(target).size();
    ASSERT_LT(part, data.size());
    EXPECT_TRUE(readFile(target) == data.left(part));

    xferSteps.clear();
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return RodezOdaz::MW_TransferType == 1; }, 10000));
    ASSERT_TRUE(waitEnd(60000));
    EXPECT_EQ(comm()->XferStatus(), 0);
    EXPECT_TRUE(readFile(target) == data) << "not completed in place";
    EXPECT_EQ(QDir(COMMDESK1::DownloadDir).entryList(QDir::Files).join(","), "NMBR.ZIP");
}

// Xmodem onto an existing name with the policy "cancel": 6 is written and
// the transfer ends unsuccessful, the file untouched.
TEST_F(Line, XmodemOntoExistingNameIsCancelled)
{
    writeFile(src + "x.bin", TestFiles::randomBytes(5000, 3));
    const QString target = COMMDESK1::DownloadDir + "x.bin";
    writeFile(target, "keep me");
    COMMDESK1::TransferOption = 0;
    openLine();
    RodezOdaz::MW_TransferType = 1;
    RodezOdaz::TransferProtocol = 1;
    ASSERT_TRUE(comm()->setXferProtocol(1));
    ASSERT_TRUE(comm()->setDownload(target));
    startPeer("sx", {"-q", "x.bin"});
    ASSERT_TRUE(waitEnd());
    EXPECT_TRUE(xferSteps.contains(6));
    EXPECT_EQ(comm()->XferStatus(), -1);
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_EQ(shown.last(), "Transfer Unsuccessful");
    EXPECT_EQ(RodezOdaz::MW_TransferType, 0);
}

// The same with "rename": the received file takes the next free digit.
TEST_F(Line, XmodemRenamesWithTheOtherPolicy)
{
    const QByteArray data = TestFiles::randomBytes(5000, 4);
    writeFile(src + "x.bin", data);
    const QString target = COMMDESK1::DownloadDir + "x.bin";
    writeFile(target, "keep me");
    COMMDESK1::TransferOption = 1;
    openLine();
    RodezOdaz::MW_TransferType = 1;
    RodezOdaz::TransferProtocol = 1;
    ASSERT_TRUE(comm()->setXferProtocol(1));
    ASSERT_TRUE(comm()->setDownload(target));
    startPeer("sx", {"-q", "x.bin"});
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm()->XferStatus(), 0);
    EXPECT_EQ(readFile(target), "keep me");
    // Xmodem pads the last block.
    EXPECT_TRUE(readFile(COMMDESK1::DownloadDir + "x.bi1").startsWith(data));
}

// PgDn in the terminal opens the receive dialog; Esc cancels it. No transfer
// is left pending, so a remote Zmodem start is still received by itself.
TEST_F(Line, CancelledReceiveDialogLeavesTheAutomaticReceiveWorking)
{
    const QByteArray data = TestFiles::randomBytes(3000, 9);
    writeFile(src + "NMBR.ZIP", data);
    comm()->setAutoZmodem(true);
    openLine();
    QString title;
    auto* answer = new QTimer(form());
    QObject::connect(answer, &QTimer::timeout, answer, [&title, answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        answer->stop();
        title = dialog->windowTitle();
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == dialog ? focus : dialog, Qt::Key_Escape);
    });
    answer->start(10);
    QTest::keyClick(comm(), Qt::Key_PageDown);  // returns once the dialog is gone
    delete answer;
    EXPECT_EQ(title, "Receive File");
    EXPECT_EQ(RodezOdaz::MW_TransferType, 0);
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return RodezOdaz::MW_TransferType == 1; }, 10000));
    ASSERT_TRUE(waitEnd());
    EXPECT_TRUE(readFile(COMMDESK1::DownloadDir + "NMBR.ZIP") == data);
}

// A running script keeps the line: the remote start does not begin a receive.
TEST_F(Line, NoAutomaticReceiveInsideAScript)
{
    writeFile(src + "NMBR.ZIP", "data");
    comm()->setAutoZmodem(true);
    openLine();
    RodezOdaz::ScriptRunning = -1;
    int starts = 0;
    QObject::connect(comm(), &CommControl::OnComm, [&] {
        if (comm()->CommEvent() == CommControl::comEvZmodemStart)
            ++starts;
    });
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return starts > 0; }, 10000));
    EXPECT_FALSE(comm()->XferActive());
    EXPECT_EQ(RodezOdaz::MW_TransferType, 0);
    // A transfer set up already keeps it too.
    RodezOdaz::ScriptRunning = 0;
    RodezOdaz::MW_TransferType = 3;
    const int seen = starts;
    peer.kill();
    peer.waitForFinished(5000);
    startPeer("sz", {"-q", "NMBR.ZIP"});
    ASSERT_TRUE(WaitUntil([&] { return starts > seen; }, 10000));
    EXPECT_FALSE(comm()->XferActive());
}

// Esc typed in the terminal ends a script's wait with "Process Canceled By User".
TEST_F(Line, EscEndsAScriptsWait)
{
    openLine();
    const QString file = home.path("wait.scr");
    writeFile(file, "TIMEOUT 60\r\nWAITFOR \"never\"\r\nEND\r\n");
    QTimer::singleShot(300, comm(), [&] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(comm(), &esc);
    });
    QString name = file, text;
    std::int16_t line = 0;
    QElapsedTimer t;
    t.start();
    MWSCRIPT::RunScript(comm(), name, line, text);
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_EQ(RodezOdaz::LastResult, -102);
    EXPECT_EQ(RodezOdaz::ResultMessage(), "Process Canceled By User");
}

namespace {
void key(CommControl* c, int k, Qt::KeyboardModifiers m)
{
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(c, &e);
}
}  // namespace

// Copy keys leave out the last character of the selection; Delete clears it.
TEST_F(App, CopyAndDeleteKeys)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    CommControl* c = comm();
    c->setText(QString());
    c->setDisp("HELLO");
    c->setSelLength(5);
    ASSERT_EQ(c->SelText(), "HELLO");
    QApplication::clipboard()->setText("before");
    key(c, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "HELL");
    EXPECT_EQ(c->SelLength(), 5);
    // Delete without Shift: selection gone, clipboard alone.
    QApplication::clipboard()->setText("before");
    key(c, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(c->SelLength(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    // Shift+Delete: copy without the last character, then clear.
    c->setSelLength(5);
    key(c, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "HELL");
    EXPECT_EQ(c->SelLength(), 0);
    // No selection: nothing copied.
    QApplication::clipboard()->setText("before");
    key(c, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

namespace {

// The window on a line whose far end the test reads, keys pressed as a user
// presses them (Qt Test: shortcuts and the menu bar see them as typed keys).
struct Keys : App {
    int master = -1, slave = -1;

    void SetUp() override
    {
        App::SetUp();
        writeDb(false);
        ASSERT_EQ(COMMDESK1::Main(QString()), -1);
        struct termios raw {};
        cfmakeraw(&raw);
        ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        char name[64] = {};
        ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
        comm()->setDevicePath(QString::fromLatin1(name));
        ASSERT_TRUE(comm()->setPortOpen(true)) << comm()->LastError().toStdString();
        comm()->setAutoProcess(1);
        form()->activateWindow();
        comm()->setFocus();
    }
    void TearDown() override
    {
        App::TearDown();
        for (int fd : {slave, master})
            if (fd >= 0)
                ::close(fd);
    }
    // Types the character c in the terminal and returns what reached the far
    // end up to and with it: anything before it was sent by the keys before.
    QByteArray sentUpTo(char c)
    {
        QTest::keyClick(comm(), c);
        QByteArray got;
        WaitUntil([&] {
            TestFiles::readWhatIsThere(master, got);
            return got.contains(c);
        }, 10000);
        return got;
    }
    QMenuBar* bar() const { return form()->menuBar(); }
    QWidget* popup() const { return QApplication::activePopupWidget(); }
    void typeInto(QWidget* w, const char* keys)
    {
        for (const char* k = keys; *k; ++k)
            QTest::keyClick(w, *k);
    }
    // Esc until no menu is open and the menu bar has given the keyboard back.
    void leaveMenus()
    {
        for (int i = 0; i < 4 && popup(); ++i)
            QTest::keyClick(popup(), Qt::Key_Escape);
        if (bar()->hasFocus())
            QTest::keyClick(bar(), Qt::Key_Escape);
        ASSERT_EQ(popup(), nullptr);
        ASSERT_FALSE(bar()->hasFocus());
    }
};

}  // namespace

// Letters typed while the user browses the menus are the menus' keys: none
// reaches the line, whether the menu was opened by a click, by Alt+F, or the
// menu bar took the keyboard with Alt alone.
TEST_F(Keys, KeysTheMenusTakeAreNeverSent)
{
    QAction* file = form()->findChild<QMenu*>("MenuFile")->menuAction();
    QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->actionGeometry(file).center());
    ASSERT_NE(popup(), nullptr);
    // None of these letters chooses an item of the menu.
    typeInto(popup(), "czqy");
    ASSERT_EQ(popup(), form()->findChild<QMenu*>("MenuFile"));
    leaveMenus();

    QTest::keyClick(comm(), Qt::Key_F, Qt::AltModifier);
    ASSERT_EQ(popup(), form()->findChild<QMenu*>("MenuFile"));
    typeInto(popup(), "zqy");
    leaveMenus();

    QTest::keyClick(comm(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(bar()->hasFocus());
    typeInto(bar(), "zq");
    leaveMenus();

    EXPECT_EQ(sentUpTo('k'), "k");
}

// Delete with text selected clears the selection and sends nothing, whether
// the control or the program sends the typed keys; without a selection it
// sends DEL.
TEST_F(Keys, DeleteWithASelectionSendsNothing)
{
    CommControl* c = comm();
    for (short autoProcess : {1, 0}) {
        SCOPED_TRACE(autoProcess);
        c->setAutoProcess(autoProcess);
        c->setText(QString());
        c->setDisp("HELLO");
        c->setSelLength(5);
        ASSERT_EQ(c->SelText(), "HELLO");
        // The key as the X server gives it, with DEL as its text.
        QTest::sendKeyEvent(QTest::Click, c, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
        EXPECT_EQ(c->SelLength(), 0);
        EXPECT_EQ(sentUpTo('k'), "k");
        QTest::sendKeyEvent(QTest::Click, c, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
        EXPECT_EQ(sentUpTo('k'), "\x7fk");
    }
}

// Pasted text, by Shift+Insert and by the Edit menu's Paste chosen with the
// mouse: lines that another program put on the clipboard, ended by a line
// feed alone, go out ended with CR LF, as lines copied from the terminal
// are; text that has its CRs already is sent as it stands.
TEST_F(Keys, PastedLinesGoOutEndedWithCrLf)
{
    struct Case {
        const char* clipboard;
        QByteArray sent;
    };
    const Case cases[] = {
        {"first line\nsecond line\nthird", "first line\r\nsecond line\r\nthird"},
        {"\nafter an empty line\n", "\r\nafter an empty line\r\n"},
        {"copied\r\nfrom the screen\r\n", "copied\r\nfrom the screen\r\n"},
        {"a CR\ralone, LF\n\nmixed\r\n", "a CR\ralone, LF\r\n\r\nmixed\r\n"},
    };
    QMenu* edit = form()->findChild<QMenu*>("MenuEdit");
    ASSERT_NE(edit, nullptr);
    QAction* paste = form()->MenuItem(QStringLiteral("MEdit_2"));
    ASSERT_NE(paste, nullptr);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.clipboard);
        QApplication::clipboard()->setText(QString::fromLatin1(t.clipboard));
        QTest::keyClick(comm(), Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(sentUpTo('k'), t.sent + "k");

        QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->actionGeometry(edit->menuAction()).center());
        ASSERT_EQ(popup(), edit);
        ASSERT_TRUE(paste->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(paste).center());
        ASSERT_TRUE(WaitUntil([&] { return popup() == nullptr; }, 5000));
        comm()->setFocus();
        EXPECT_EQ(sentUpTo('k'), t.sent + "k");
    }
}

// The line's events from the simulated modem reach the status line.
TEST_F(App, RingAndCarrierOnTheStatusLine)
{
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "the modem-line library is not preloaded";
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    SimModem sim;
    ASSERT_TRUE(sim.start());
    CommControl* c = comm();
    c->setDevicePath(sim.device());
    ASSERT_TRUE(c->setSettings("2400,N,8,1"));
    ASSERT_TRUE(c->setPortOpen(true)) << c->LastError().toStdString();
    c->setAutoProcess(1);
    sim.command("ring 1");
    EXPECT_TRUE(WaitUntil([&] { return form()->Status()->shownText() == " The Phone is ringing"; }, 10000));
    COMMDESK1::ShowStatus("before");
    int carrierEvents = 0;
    QObject::connect(c, &CommControl::OnComm, [&] {
        if (c->CommEvent() == CommControl::comEvCD)
            ++carrierEvents;
    });
    sim.command("carrier on");
    // The control's own event for the carrier coming up shows nothing.
    ASSERT_TRUE(WaitUntil([&] { return carrierEvents == 1; }, 10000));
    EXPECT_EQ(form()->Status()->shownText(), " before");
    sim.command("carrier off");
    EXPECT_TRUE(WaitUntil([&] { return form()->Status()->shownText() == " Carrier has gone LOW"; }, 10000));
    sim.command("cts off");
    EXPECT_TRUE(WaitUntil([&] { return form()->Status()->shownText() == " CTS has gone LOW"; }, 10000));
    sim.command("dsr off");
    EXPECT_TRUE(WaitUntil([&] { return form()->Status()->shownText() == " DSR has gone LOW"; }, 10000));
    sim.command("error frame");
    EXPECT_TRUE(WaitUntil([&] { return form()->Status()->shownText() == " Framing Error"; }, 10000));
}

// Typed characters go to the port only while the control leaves them to the
// program; Esc sets the cancel flag.
TEST_F(App, TypedCharactersAndEsc)
{
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "the modem-line library is not preloaded";
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    SimModem sim;
    ASSERT_TRUE(sim.start());
    CommControl* c = comm();
    c->setDevicePath(sim.device());
    ASSERT_TRUE(c->setPortOpen(true)) << c->LastError().toStdString();
    c->setAutoProcess(0);
    c->setRThreshold(1);
    for (QChar ch : QStringLiteral("ATI\r")) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(c, &e);
    }
    // The modem echoes and answers; the event shows it on the screen.
    EXPECT_TRUE(WaitUntil([&] { return c->Text().contains("ATI") && c->Text().contains("OK"); }, 10000))
        << c->Text().toStdString();
    ASSERT_TRUE(sim.waitReport("CMD ATI"));
    // Characters typed while the window itself has the keyboard go to the port too.
    for (QChar ch : QStringLiteral("AT\r")) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(form(), &e);
    }
    EXPECT_TRUE(sim.waitReport("CMD AT"));
    EXPECT_EQ(sim.lastReport(), "CMD AT");
    RodezOdaz::CancelRequested = 0;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(c, &esc);
    EXPECT_EQ(RodezOdaz::CancelRequested, -1);
}

// Raises a communications event on the control as its port side would.
class CommControlTestSeam {
public:
    static void raise(CommControl& c, short code) { c.raiseEvent(code); }
};

namespace {
struct EventCase {
    short code;
    const char* text;   // nullptr: the status line is left alone
};
class EventTexts : public App, public ::testing::WithParamInterface<EventCase> {};
}  // namespace

// Each event's status text; with the port closed the lines read as off.
TEST_P(EventTexts, OnTheStatusLine)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    COMMDESK1::ShowStatus("before");
    CommControlTestSeam::raise(*comm(), GetParam().code);
    EXPECT_EQ(form()->Status()->shownText(), " " + QString(GetParam().text ? GetParam().text : "before"));
}

INSTANTIATE_TEST_SUITE_P(
    Form1, EventTexts,
    ::testing::Values(EventCase{1, nullptr}, EventCase{3, "CTS has gone LOW"}, EventCase{4, "DSR has gone LOW"},
                      EventCase{5, "Carrier has gone LOW"}, EventCase{6, "The Phone is ringing"},
                      EventCase{7, "End of file Detected"}, EventCase{1001, "Break Detected"},
                      EventCase{1002, "CTS Timeout"}, EventCase{1003, "DSR Timeout"},
                      EventCase{1004, "Framing Error"}, EventCase{1005, "Input Timeout"},
                      EventCase{1006, "Overrun Error"}, EventCase{1007, "Carrier Detect Timeout"},
                      EventCase{1008, "Receive Overflow"}, EventCase{1009, nullptr},
                      EventCase{1010, "Transmit Buffer Overflow"}, EventCase{1011, nullptr}, EventCase{9, nullptr}),
    [](const auto& info) { return "code" + std::to_string(info.param.code); });
