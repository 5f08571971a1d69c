// The main window's menus and its "Hangup" and "&Exit" buttons, driven by
// item and control name through the real window and its serial control on
// the simulated modem; the programs the menus start are recording stand-ins.
#include "COMMDESK1.h"
#include "EngineClock.h"
#include "Form1.h"
#include "MWMODEM1.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "COMMCTRL.h"
#include "SimModem.h"
#include "StatusLine.h"
#include "TestEnv.h"
#include "comm/CommControl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace RodezOdaz;

// A program that writes its working folder and its arguments, one a line,
// to the file named by $STORMEYE_FAKE_OUT.
QString writeRecorder(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n"
            "out=\"$STORMEYE_FAKE_OUT\"\n"
            "pwd > \"$out.tmp\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
            "mv \"$out.tmp\" \"$out\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        SetLastResult(0);
        BusyCode = 0;
        CancelRequested = 0;
        ShuttingDown = false;  // a closed window of an earlier test shut the engine's waits down
        Recording = 0;
        RecordedSteps.clear();
        PortTags.clear();
        PortModems.clear();
        InitCommConstants();
        COMMDESK1::StatusText.clear();
        MsgBox::SetAppTitle(QStringLiteral("COMMDESK"));
        COMMDESK1::SetEndHandler([](int) {});
        AppPaths_enter();
        qputenv("STORMEYE_FAKE_OUT", out().toLocal8Bit());
        form = std::make_unique<Form1>();
        comm = form->Comm1();
        form->show();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        CancelRequested = True16;  // ends a wait a failed test left running
        ShuttingDown = false;
        MWXfer::SetFileResponder({});
        EngineClock::SetSource({});
        COMMDESK1::SetEndHandler(nullptr);
        form.reset();
        ActiveComm = nullptr;  // the dialogs' control went with the window
        sim.stop();
        for (const char* v : {"STORMEYE_FAKE_OUT", "STORMEYE_EDITOR", "STORMEYE_PROGRAMS", "STORMEYE_HELP_VIEWER"})
            qunsetenv(v);
    }
    void AppPaths_enter() { QDir::setCurrent(home.home()); }

    void openModem(const QString& config = QString())
    {
        ASSERT_TRUE(sim.start(config));
        comm->setDevicePath(sim.device());
        ASSERT_TRUE(comm->setPortOpen(true)) << comm->LastError().toStdString();
        comm->setAutoProcess(1);  // received text to the screen, as the port settings leave it
        PortModems[MWMODEM1::GetCommIndex(comm) - 1] = ModemRecord::Generic();
        ASSERT_TRUE(sim.waitReport(QStringLiteral("DTR 1")));
    }
    QAction* item(const char* name) const
    {
        QAction* a = form->MenuItem(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    void choose(const char* name) { item(name)->trigger(); }
    QMenu* menu(const char* name) const { return form->findChild<QMenu*>(QString::fromLatin1(name)); }
    // Opening a menu as a click on its title does.
    void open(const char* name) { emit menu(name)->aboutToShow(); }
    QString status() const { return form->Status()->shownText(); }

    // The file dialog answers with these files (empty: Cancel) and keeps the request.
    void fileAnswer(const QString& file)
    {
        MWXfer::SetFileResponder([this, file](const MWXfer::FileRequest& r) -> std::optional<QStringList> {
            requests << r;
            if (file.isEmpty())
                return std::nullopt;
            return QStringList{file};
        });
    }
    QString out() const { return scratch.path() + QStringLiteral("/recorded.txt"); }
    // The recording program's lines once it has run.
    QStringList recorded()
    {
        if (!WaitUntil([&] { return QFile::exists(out()); }, 10000))
            return {};
        QFile f(out());
        f.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        QFile::remove(out());
        return lines;
    }
    // Runs fn once the condition holds, while a handler waits. The watch
    // goes with the window, or earlier with the returned pointer.
    QPointer<QTimer> when(std::function<bool()> condition, std::function<void()> fn)
    {
        auto* t = new QTimer(form.get());
        QObject::connect(t, &QTimer::timeout, t, [t, condition, fn] {
            if (condition()) {
                t->stop();
                t->deleteLater();
                fn();
            }
        });
        t->start(20);
        return t;
    }

    TempHome home;
    QTemporaryDir scratch;
    BoxAnswers boxes;
    SimModem sim;
    std::unique_ptr<Form1> form;
    CommControl* comm = nullptr;
    QList<MWXfer::FileRequest> requests;
};

// ---- the menu bar ----

TEST_F(Menus, BarItemsCaptionsShortcutsMarksAndSeparatorsInOrder)
{
    struct Item { const char* name; const char* caption; const char* shortcut; bool checkable; };
    struct Menu { const char* name; const char* title; std::vector<Item> items; };
    const std::vector<Menu> menus = {
        {"MenuFile", "&File",
         {{"MFile_1", "O&pen Capture File...", "", false}, {"MFile_2", "C&lose Capture File", "", false},
          {"MFile_3", "", "", false}, {"MFile_4", "E&xit", "", false}}},
        {"MenuEdit", "&Edit", {{"MEdit_1", "&Copy", "Ctrl+C", false}, {"MEdit_2", "&Paste", "Ctrl+V", false}}},
        {"MenuSetup", "&Setup",
         {{"apn", "&Access Phone Number", "", false}, {"uid", "&Userid/Password", "", false},
          {"MSetup_1", "&Port...", "", false}, {"MSetup_2", "&Terminal...", "", false},
          {"MSetup_3", "&Modem...", "", false}, {"MSetup_4", "&Buttons...", "", false}, {"sep1", "", "", false}}},
        {"MenuComm", "&Communications",
         {{"MComm_1", "&Phone Book (Dial)...", "Ctrl+D", false}, {"MComm_2", "&Host Mode", "", true},
          {"MComm_3", "Port &Open", "", true}, {"MComm_4", "H&angup", "", false},
          {"MComm_5", "&Interval", "", false}, {"MComm_6", "&Clear the Screen", "", false},
          {"das", "&Define Autodial Schedule", "", false}, {"sep2", "", "", false},
          {"sad", "Start &Autodialer", "", false}, {"sep3", "", "", false}}},
        {"FileXFerMenu", "F&ile Transfer",
         {{"MTransfer_1", "&Transfer Options", "", false}, {"MTransfer_2", "&Download (PgDn)", "", false},
          {"MTransfer_3", "&Upload (PgUp)", "", false}, {"MTransfer_4", "&Protocol...", "", false},
          {"MTransfer_5", "&Auto ZModem", "", true}}},
        {"MenuScripts", "Sc&ripts",
         {{"MScript_1", "&Record Script...", "", true}, {"MScript_2", "&Play Script...", "", false},
          {"MScript_3", "&Edit Script...", "", false}}},
    };
    const QList<QAction*> bar = form->menuBar()->actions();
    ASSERT_EQ(bar.size(), static_cast<int>(menus.size()) + 1);
    for (size_t m = 0; m < menus.size(); ++m) {
        SCOPED_TRACE(menus[m].name);
        QMenu* mn = bar[static_cast<int>(m)]->menu();
        ASSERT_NE(mn, nullptr);
        EXPECT_EQ(mn->objectName(), menus[m].name);
        EXPECT_EQ(mn->title(), menus[m].title);
        const QList<QAction*> acts = mn->actions();
        ASSERT_EQ(acts.size(), static_cast<int>(menus[m].items.size()));
        for (qsizetype i = 0; i < acts.size(); ++i) {
            const Item& it = menus[m].items[static_cast<size_t>(i)];
            SCOPED_TRACE(it.name);
            QAction* a = acts[i];
            EXPECT_EQ(a->objectName(), it.name);
            EXPECT_EQ(a->isSeparator(), !*it.caption);
            if (*it.caption) {
                EXPECT_EQ(a->text(), it.caption);
            }
            EXPECT_EQ(a->shortcut().toString(), it.shortcut);
            EXPECT_EQ(a->isCheckable(), it.checkable);
            EXPECT_FALSE(a->isChecked());
            EXPECT_TRUE(a->isEnabled());
        }
    }
    // "&Help" is an item of the bar itself, with no menu.
    EXPECT_EQ(bar.last()->objectName(), "MenuHelp");
    EXPECT_EQ(bar.last()->text(), "&Help");
    EXPECT_EQ(bar.last()->menu(), nullptr);
}

TEST_F(Menus, HelpAsksForTopic5490)
{
    qputenv("STORMEYE_HELP_VIEWER", writeRecorder(scratch.path() + "/viewer").toLocal8Bit());
    form->Form_Load();
    choose("MenuHelp");
    const QStringList args = recorded();
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], home.home() + "seo.HLP");
    EXPECT_EQ(args[2], "5490");
}

// ---- File ----

TEST_F(Menus, CaptureOpenSwapsTheItemsEvenWhenTheDialogIsCancelled)
{
    fileAnswer(QString());
    choose("MFile_1");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(comm->CaptureFilename().isEmpty());
    EXPECT_FALSE(item("MFile_1")->isEnabled());
    EXPECT_TRUE(item("MFile_2")->isEnabled());

    choose("MFile_2");
    EXPECT_TRUE(item("MFile_1")->isEnabled());
    EXPECT_FALSE(item("MFile_2")->isEnabled());
    EXPECT_EQ(status(), " Capture File Closed");

    // A file chosen: the received text lands in it in VISIBLE mode.
    openModem();
    const QString file = scratch.path() + "/cap.txt";
    fileAnswer(file);
    choose("MFile_1");
    EXPECT_EQ(comm->CaptureFilename(), file);
    EXPECT_EQ(comm->CaptureMode(), 2);
    EXPECT_EQ(status(), " Capturing [VISIBLE] to " + file);
    sim.command("send hello\\r\\n");
    ASSERT_TRUE(WaitUntil([&] { return comm->Text().contains("hello"); }, 5000));
    choose("MFile_2");
    EXPECT_TRUE(comm->CaptureFilename().isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("hello"));
    EXPECT_TRUE(comm->hasFocus() || !form->isActiveWindow());
}

TEST_F(Menus, ExitItemAndButtonCloseTheWindowThroughItsShutDown)
{
    static int ended;
    COMMDESK1::SetEndHandler([](int) { ++ended; });
    for (const char* how : {"MFile_4", "Command5"}) {
        SCOPED_TRACE(how);
        ended = 0;
        form.reset();
        QFile::remove(COMMCTRL::IniPath());
        form = std::make_unique<Form1>();
        comm = form->Comm1();
        form->show();
        if (QString(how) == "Command5")
            form->findChild<QPushButton*>("Command5")->click();
        else
            choose(how);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(QFile::exists(COMMCTRL::IniPath()));
    }
}

// ---- Edit ----

TEST_F(Menus, CopyAndPasteEnabledByTheSelectionAndTheClipboard)
{
    openModem();
    open("MenuEdit");
    EXPECT_FALSE(item("MEdit_1")->isEnabled()) << "nothing selected";
    EXPECT_FALSE(item("MEdit_2")->isEnabled()) << "no text on the clipboard";

    comm->setDisp("ATI4\r\n");
    comm->setSelLength(4);
    open("MenuEdit");
    EXPECT_TRUE(item("MEdit_1")->isEnabled());
    EXPECT_FALSE(item("MEdit_2")->isEnabled());
    choose("MEdit_1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ATI4");

    open("MenuEdit");
    EXPECT_TRUE(item("MEdit_2")->isEnabled());
    QGuiApplication::clipboard()->setText("AT&V\r");
    choose("MEdit_2");
    EXPECT_TRUE(sim.waitReport("CMD AT&V"));

    comm->setSelLength(0);
    open("MenuEdit");
    EXPECT_FALSE(item("MEdit_1")->isEnabled());
}

// ---- Communications ----

TEST_F(Menus, PortOpenSwitchesThePortAndShowsItsState)
{
    openModem();
    open("MenuComm");
    EXPECT_TRUE(item("MComm_3")->isChecked());
    choose("MComm_3");
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(item("MComm_3")->isChecked());
    EXPECT_TRUE(sim.waitReport("DTR 0"));
    choose("MComm_3");
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_TRUE(item("MComm_3")->isChecked());
    EXPECT_TRUE(boxes.asked().isEmpty());

    // The port closed behind the menu's back: opening the menu shows it.
    comm->setPortOpen(false);
    open("MenuComm");
    EXPECT_FALSE(item("MComm_3")->isChecked());
}

TEST_F(Menus, PortOpenOnAMissingDeviceSaysSoAndLeavesTheMarkOff)
{
    comm->setDevicePath(scratch.path() + "/no-such-tty");
    choose("MComm_3");
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(item("MComm_3")->isChecked());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt, "Invalid Comm Port, you must set it up");
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::OKOnly);
    EXPECT_EQ(boxes.asked()[0].title, "COMMDESK");
}

TEST_F(Menus, HangupWithoutACallShowsTheResultMessage)
{
    openModem();
    COMMDESK1::ShowStatus("Before");
    form->findChild<QPushButton*>("hangu")->click();
    EXPECT_EQ(GetLastResult(), ModemNotOnline);
    EXPECT_EQ(status(), " " + ResultMessage());
    EXPECT_FALSE(ResultMessage().isEmpty());

    // The port closed: -104 and its message, from the menu item too.
    comm->setPortOpen(false);
    choose("MComm_4");
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_EQ(status(), " " + ResultMessage());
}

TEST_F(Menus, HangupOfACallSaysTheModemIsDisconnected)
{
    openModem(R"({"default_number":{"delay":0.05,"connect":"CONNECT 2400","service":false}})");
    MWMODEM1::Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    EngineClock::SetSource([] { static QElapsedTimer t; if (!t.isValid()) t.start(); return 1000 + t.elapsed() / 50.0; });
    MWMODEM1::PlaceCall(comm, "5551234", 1, 30, response, speed, carrier, text);
    ASSERT_EQ(response, MWMODEM1::RespConnect);
    EngineClock::SetSource({});
    form->findChild<QPushButton*>("hangu")->click();
    EXPECT_EQ(GetLastResult(), ModemDisconnected);
    EXPECT_EQ(status(), " Modem Is Disconnected");
    EXPECT_TRUE(sim.waitReport("HANGUP dtr"));
}

TEST_F(Menus, HostModeAnswersTheRingingModemAndTheSecondClickTurnsItOff)
{
    openModem(R"({"incoming":{"connect":"CONNECT 2400","ring_interval":0.1,"service":false}})");
    EngineClock::SetSource([] { static QElapsedTimer t; if (!t.isValid()) t.start(); return 1000 + t.elapsed() / 50.0; });
    QStringList seen;
    // The first pass of the handler's wait, before the modem's reply.
    QTimer::singleShot(0, form.get(), [&] { seen << status(); });
    when([&] { return sim.hasReport("CMD ATS0=1"); }, [&] { sim.command("ring 3"); });
    choose("MComm_2");  // waits inside until the call is answered
    EXPECT_EQ(seen, QStringList{" Host Mode Active. Modem will answer on the first ring."});
    EXPECT_EQ(GetLastResult(), CallerConnected);
    EXPECT_EQ(status(), " Modems connected at 2400 baud");
    EXPECT_TRUE(item("MComm_2")->isChecked()) << "the mark stays after the wait";

    choose("MComm_2");
    EXPECT_FALSE(item("MComm_2")->isChecked());
    EXPECT_EQ(status(), " Host Mode Inactive. Modem will not answer the phone");
    EXPECT_EQ(CancelRequested, True16);
}

TEST_F(Menus, HostModeTurnedOffWhileWaitingEndsTheWaitWithoutAConnection)
{
    openModem();
    // Turned off once the modem waits for the call.
    when([&] { return status() == " Waiting For a Call..."; }, [&] { choose("MComm_2"); });
    choose("MComm_2");
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_FALSE(item("MComm_2")->isChecked());
    EXPECT_EQ(status(), " Host Mode Inactive. Modem will not answer the phone");
    EXPECT_TRUE(sim.waitReport("CMD ATS0=0"));
}

// Closing the window while host mode waits for a call: the wait ends at
// once (not after its hour) and the port is closed.
TEST_F(Menus, ClosingTheWindowEndsTheWaitForACall)
{
    openModem();
    QElapsedTimer sinceClose;
    when([&] { return status() == " Waiting For a Call..."; }, [&] {
        sinceClose.start();
        form->close();
    });
    // Should the wait not end, this ends it for the test to report.
    QTimer::singleShot(60000, form.get(), [] { CancelRequested = True16; });
    choose("MComm_2");
    ASSERT_TRUE(sinceClose.isValid());
    EXPECT_LT(sinceClose.elapsed(), 5000);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_TRUE(sim.waitReport("DTR 0"));
}

// Closing the window while a played script sits in a long pause, which Esc
// does not end: the run ends at once all the same.
TEST_F(Menus, ClosingTheWindowEndsAPlayedScriptsPause)
{
    openModem();
    const QString file = scratch.path() + "/pause.scr";
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("PAUSE 120\r\nEND\r\n");
    }
    fileAnswer(file);
    QElapsedTimer sinceClose;
    when([&] { return BusyCode == BusyPause; }, [&] {
        sinceClose.start();
        form->close();
    });
    choose("MScript_2");
    ASSERT_TRUE(sinceClose.isValid());
    EXPECT_LT(sinceClose.elapsed(), 5000);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_FALSE(comm->PortOpen());
}

TEST_F(Menus, ClearTheScreenEmptiesItAndPutsTheCursorHome)
{
    comm->setDisp("line one\r\nline two\r\n   x");
    ASSERT_GT(comm->CursorRow(), 1);
    choose("MComm_6");
    EXPECT_TRUE(comm->Text().trimmed().isEmpty());
    EXPECT_EQ(comm->CursorRow(), 1);
    EXPECT_EQ(comm->CursorColumn(), 1);
    choose("MComm_5");  // "&Interval" does nothing
}

TEST_F(Menus, DefineAutodialScheduleStartsTheScheduleEditorWithoutWaiting)
{
    qputenv("STORMEYE_PROGRAMS", scratch.path().toLocal8Bit());
    writeRecorder(scratch.path() + "/slotplan");
    choose("das");
    EXPECT_EQ(recorded(), (QStringList{QDir(home.home()).canonicalPath(), "DD"}));
    EXPECT_TRUE(boxes.asked().isEmpty());

    QFile::remove(scratch.path() + "/slotplan");
    choose("das");
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().startsWith("Could not start " + scratch.path() + "/slotplan"));
}

TEST_F(Menus, SetupDialogsAndThePhoneBookWithTheCaptionAfterThem)
{
    openModem();
    // The control on COM2, which the simulated modem stands behind.
    qputenv("STORMEYE_COM2", sim.device().toLocal8Bit());
    comm->setPortOpen(false);
    ASSERT_TRUE(comm->setCommPort(2));
    ASSERT_TRUE(comm->setSettings("2400,N,8,1"));
    ASSERT_TRUE(comm->setPortOpen(true));
    struct Case { const char* item; const char* dialog; const char* button; const char* caption; };
    const Case cases[] = {
        {"MSetup_1", "MWPort", "cmdOK", "COM2:2400,N,8,1"},
        {"MSetup_2", "MWTerm", "CmdCancel", "before"},
        {"MSetup_3", "MWModem", "BtnOkExit_1", "before"},
        {"MComm_1", "MWPhBook", "CmdCancel", "COM2:2400,N,8,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        form->setWindowTitle("before");
        bool shown = false;
        QPointer<QTimer> watch = when([&] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->objectName() == c.dialog && w->isVisible();
        }, [&] {
            shown = true;
            auto* b = QApplication::activeModalWidget()->findChild<QPushButton*>(c.button);
            ASSERT_NE(b, nullptr);
            b->click();
        });
        choose(c.item);
        delete watch.data();
        EXPECT_TRUE(shown);
        EXPECT_EQ(form->windowTitle(), c.caption);
    }
    EXPECT_TRUE(comm->PortOpen());
    qunsetenv("STORMEYE_COM2");
}

TEST_F(Menus, StartAutodialerWithoutEventsSaysSoAndKeepsItsCaption)
{
    QAction* sad = item("sad");
    ASSERT_EQ(sad->text(), "Start &Autodialer");
    home.writeFile("data/scheddd.dat", "\"GMT\",#01:00:00#\r\n\"00:00\",\"\"\r\n\"01:00\",\"\"\r\n");
    choose("sad");
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), "No Events Scheduled.  Use schedule function to set up events.");
    EXPECT_EQ(sad->text(), "Start &Autodialer");
}

// ---- File Transfer ----

TEST_F(Menus, AutoZModemTwiceReturnsToItsStateAndIsSavedAtShutDown)
{
    EXPECT_FALSE(comm->AutoZmodem());
    choose("MTransfer_5");
    EXPECT_TRUE(comm->AutoZmodem());
    EXPECT_TRUE(item("MTransfer_5")->isChecked());
    COMMDESK1::SaveAppSettings();
    EXPECT_EQ(ProfileFile(COMMCTRL::IniPath()).readString("Application", "Auto ZModem", "", 255), "True");
    choose("MTransfer_5");
    EXPECT_FALSE(comm->AutoZmodem());
    EXPECT_FALSE(item("MTransfer_5")->isChecked());
}

TEST_F(Menus, TransferItemsShowTheirDialogsModally)
{
    struct Case { const char* item; const char* window; const char* title; };
    const Case cases[] = {
        {"MTransfer_1", "TOption", "Transfer Options"},
        {"MTransfer_2", "MWXfer", nullptr},
        {"MTransfer_3", "MWXfer", nullptr},
        {"MTransfer_4", "MWXfer", nullptr},
        {"MSetup_4", "ButtonDef", "Button Definitions"},
        {"apn", "phonenum", nullptr},
        {"uid", "userpass", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QString shownTitle;
        bool modal = false;
        QPointer<QTimer> watch = when([&] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->objectName() == c.window;
        }, [&] {
            QWidget* w = QApplication::activeModalWidget();
            shownTitle = w->windowTitle();
            modal = true;
            w->close();
        });
        choose(c.item);
        delete watch.data();
        EXPECT_TRUE(modal);
        if (c.title) {
            EXPECT_EQ(shownTitle, c.title);
        }
    }
}

// ---- Scripts ----

TEST_F(Menus, PlayScriptReportsCompletionOrTheLineItStoppedAt)
{
    openModem();
    const QString done = scratch.path() + "/done.scr";
    const QString stops = scratch.path() + "/stops.scr";
    {
        QFile f(done);
        f.open(QIODevice::WriteOnly);
        f.write("TIMEOUT 5\r\nSEND \"AT^M\"\r\nWAITFOR \"OK\"\r\nEND\r\n");
    }
    {
        QFile f(stops);
        f.open(QIODevice::WriteOnly);
        f.write("TIMEOUT 1\r\nSEND \"AT^M\"\r\nWAITFOR \"never\"\r\nEND\r\n");
    }
    fileAnswer(done);
    choose("MScript_2");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].title, "Play Script File");
    EXPECT_EQ(requests[0].defaultSuffix, "SCR");
    EXPECT_EQ(requests[0].flags, 0);
    EXPECT_TRUE(requests[0].nameFilter.startsWith("Script Files (")) << requests[0].nameFilter.toStdString();
    EXPECT_EQ(status(), " Script Complete!");

    fileAnswer(stops);
    choose("MScript_2");
    EXPECT_EQ(status(), " Script Error on Line # 3: WAITFOR \"never\"");

    // A cancelled dialog changes nothing.
    fileAnswer(QString());
    choose("MScript_2");
    EXPECT_EQ(status(), " Script Error on Line # 3: WAITFOR \"never\"");
}

// A script that stops at a SEND line: the status line names the line but
// not what it sends (a password, as often as not).
TEST_F(Menus, PlayScriptShowsASendLineWithoutWhatItSends)
{
    const QString script = scratch.path() + "/login.scr";
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("SEND \"my-secret-pw\"\r\nEND\r\n");
    }
    fileAnswer(script);
    choose("MScript_2");  // the port is closed: the SEND ends the run
    EXPECT_EQ(status(), " Script Error on Line # 1: SEND ********");
}

TEST_F(Menus, RecordScriptStartsAndStopsTheRecorderWithItsMark)
{
    openModem();
    fileAnswer(QString());
    choose("MScript_1");
    EXPECT_FALSE(item("MScript_1")->isChecked());
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(requests.value(0).title, "Record Script File");

    const QString file = scratch.path() + "/rec.scr";
    fileAnswer(file);
    choose("MScript_1");
    EXPECT_TRUE(item("MScript_1")->isChecked());
    EXPECT_EQ(Recording, True16);
    EXPECT_EQ(status(), " Recording Script...Select \"Record Script\" again to halt recording");
    choose("MScript_1");
    EXPECT_FALSE(item("MScript_1")->isChecked());
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(status(), " Script Recorded");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("PORT"));
}

TEST_F(Menus, EditScriptOpensTheFileInTheConfiguredEditor)
{
    const QString editor = writeRecorder(scratch.path() + "/my editor");
    const QString script = scratch.path() + "/My Scripts/login one.SCR";
    fileAnswer(script);

    // From the settings file: a program with an argument of its own.
    ProfileFile(COMMCTRL::IniPath()).writeString("Programs", "Editor", "\"" + editor + "\" --new");
    choose("MScript_3");
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(requests.value(0).title, "Edit Script File");
    EXPECT_EQ(recorded(), (QStringList{QDir(home.home()).canonicalPath(), "--new", script}));

    // The environment comes first.
    qputenv("STORMEYE_EDITOR", ("\"" + editor + "\"").toLocal8Bit());
    choose("MScript_3");
    EXPECT_EQ(recorded(), (QStringList{QDir(home.home()).canonicalPath(), script}));
    EXPECT_TRUE(boxes.asked().isEmpty());

    // Cancelled: nothing starts.
    fileAnswer(QString());
    choose("MScript_3");
    EXPECT_EQ(requests.size(), 3);

    // An editor that is not there is reported.
    fileAnswer(script);
    qputenv("STORMEYE_EDITOR", (scratch.path() + "/none").toLocal8Bit());
    choose("MScript_3");
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().startsWith("Could not start " + scratch.path() + "/none"));
    EXPECT_FALSE(QFile::exists(out())) << "the cancelled choice started nothing";
}

}  // namespace
