// Dialling a phone book entry through the real serial control against the
// simulated modem: the redial loop and its status texts, the entry's
// settings on the control after a connect, the control's own settings
// back after a failed or cancelled call, and entries with a script.
#include "support/PhoneBookKit.h"

#include "EngineClock.h"
#include "MWMODEM1.h"
#include "MWPhBook.h"
#include "MouseDriver.h"
#include "SimModem.h"
#include "comm/CommControl.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTime>
#include <memory>

using namespace RodezOdaz;

namespace {

// An entry on COM1 at 9600 with ANSI-BBS; the control sits on COM3 at 2400
// with VT-100. Both port numbers lead to the simulator's device.
const char* const EntryKeys =
    "CommPort1=1\r\nBaud1=9600\r\nParity1=N\r\nDataBits1=8\r\nStopBits1=1\r\nHandShaking1=0\r\n"
    "DTREnable1=-1\r\nRTSEnable1=-1\r\nEmulation1=2\r\nBackspace1=0\r\nEcho1=0\r\nRows1=25\r\n"
    "Columns1=80\r\nScrollRows1=409\r\n";

class PhoneBookDial : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        SetLastResult(0);
        BusyCode = 0;
        CancelRequested = 0;
        Recording = 0;
        PortTags.clear();
        PortModems.clear();
        InitCommConstants();
        CurrentEntry = PhoneBookEntry();
        // The engine's pauses run 20 times faster.
        const double base = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        EngineClock::SetSource([=] { return base + timer->nsecsElapsed() / 1e9 * 20; });
    }
    void TearDown() override
    {
        delete MWPhBook::Loaded();
        EngineClock::SetSource({});
        comm.reset();
        sim.stop();
        qunsetenv("STORMEYE_COM1");
        qunsetenv("STORMEYE_COM3");
    }
    void startModem(const QString& config)
    {
        ASSERT_TRUE(sim.start(config));
        qputenv("STORMEYE_COM1", sim.device().toLocal8Bit());
        qputenv("STORMEYE_COM3", sim.device().toLocal8Bit());
        comm = std::make_unique<CommControl>();
        comm->setTag(QStringLiteral("PortOne"));
        ASSERT_TRUE(comm->setCommPort(3));
        ASSERT_TRUE(comm->setSettings(QStringLiteral("2400,N,8,1")));
        comm->setEmulation(4);
        comm->setRows(30);
        comm->setScrollRows(100);
        comm->setAutoProcess(1);
        ASSERT_TRUE(comm->setPortOpen(true)) << comm->LastError().toStdString();
        const int i = MWMODEM1::GetCommIndex(comm.get());
        PortModems[i - 1] = ModemRecord::Generic();
        ASSERT_TRUE(sim.waitReport(QStringLiteral("DTR 1")));
    }
    // Opens the phone book and dials its selected line; returns when the
    // call has ended.
    void Dial()
    {
        WhenModal("MWPhBook", [](QWidget* w) { Click(w, "CmdDial"); });
        MWPhBook::MWPhoneBook(comm.get());
    }
    // The status texts of the phone book's dialling, in order.
    QStringList dialTexts() const
    {
        static const char* const prefixes[] = {"Dialing ", "The line is busy", "Redial Attempt", "Connected at",
                                               "NO CARRIER", "Process Canceled", "Script Complete"};
        QStringList out;
        for (const QString& t : log.texts)
            for (const char* p : prefixes)
                if (t.startsWith(QLatin1String(p)) && t != QLatin1String("Dialing..."))
                    out << t;
        return out;
    }
    void expectEntrySettings()
    {
        EXPECT_TRUE(comm->PortOpen());
        EXPECT_EQ(comm->CommPort(), 1);
        EXPECT_EQ(comm->Settings(), "9600,N,8,1");
        EXPECT_EQ(comm->Emulation(), 2);
        EXPECT_EQ(comm->Rows(), 25);
        EXPECT_EQ(comm->ScrollRows(), 409);
    }
    void expectOwnSettings()
    {
        EXPECT_TRUE(comm->PortOpen());
        EXPECT_EQ(comm->CommPort(), 3);
        EXPECT_EQ(comm->Settings(), "2400,N,8,1");
        EXPECT_EQ(comm->Emulation(), 4);
        EXPECT_EQ(comm->Rows(), 30);
        EXPECT_EQ(comm->ScrollRows(), 100);
        EXPECT_EQ(comm->AutoProcess(), 1);
    }

    TempHome home;
    BoxAnswers boxes;
    StatusLog log;
    SimModem sim;
    std::unique_ptr<CommControl> comm;
};

}  // namespace

TEST_F(PhoneBookDial, BusyThreeTimesThenAConnectKeepsTheEntrysSettings)
{
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Weather\r\nNumber1= 5551234 \r\n") + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"busy":3,"delay":0.05,"connect":"CONNECT 14400/ARQ",
        "service":false}}})"));
    Dial();
    EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5551234", "The line is busy, retrying.", "Redial Attempt #  1",
                                        "The line is busy, retrying.", "Redial Attempt #  2",
                                        "The line is busy, retrying.", "Redial Attempt #  3",
                                        "Connected at 14400 With ARQ"}));
    expectEntrySettings();
    EXPECT_TRUE(comm->CDHolding());
    EXPECT_EQ(comm->AutoProcess(), 1);

    // The window is only hidden: the next showing has the same list without
    // reading the settings file, with the focus on the list.
    MWPhBook* book = MWPhBook::Loaded();
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->isVisible());
    WriteAll(IniFile(), "[Phone Book]\r\nName1=Changed\r\n");
    WhenModal("MWPhBook", [&](QWidget* w) {
        EXPECT_EQ(w, book);
        EXPECT_EQ(Child<QListWidget>(w, "List1")->item(0)->text(), "Weather");
        EXPECT_EQ(w->focusWidget(), Child<QListWidget>(w, "List1"));
        Click(w, "CmdCancel");
    });
    MWPhBook::MWPhoneBook(comm.get());
    EXPECT_EQ(MWPhBook::Loaded(), nullptr);
}

// Whatever else runs while an entry is dialled (the auto-dialer's timers)
// finds the line in use, also in the pauses between the redials, until the
// dial has ended.
TEST_F(PhoneBookDial, TheLineIsInUseForTheWholeDialWithItsRedials)
{
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Weather\r\nNumber1=5551234\r\n") + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"busy":2,"delay":0.05,"connect":"CONNECT 9600",
        "service":false}}})"));
    int looks = 0;
    int free = 0;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QString last = log.texts.value(log.texts.size() - 1);
        if (last.startsWith(QLatin1String("Dialing")) || last.startsWith(QLatin1String("The line is busy")) ||
            last.startsWith(QLatin1String("Redial Attempt"))) {
            ++looks;
            free += LineInUse(comm.get()) ? 0 : 1;
        }
    });
    look.start();
    Dial();
    look.stop();
    ASSERT_EQ(dialTexts().filter(QStringLiteral("Redial Attempt")).size(), 2);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(free, 0) << "of " << looks;
    EXPECT_TRUE(comm->CDHolding());  // the call itself is up
    EXPECT_FALSE(LineInUse(comm.get()));
}

TEST_F(PhoneBookDial, NoCarrierPutsTheControlsOwnSettingsBack)
{
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Weather\r\nNumber1=5550000\r\n") + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5550000":{"result":"NO CARRIER","delay":0.05}}})"));
    Dial();
    EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5550000", "NO CARRIER"}));
    EXPECT_EQ(log.texts.last().toStdString(), "NO CARRIER");
    expectOwnSettings();
}

TEST_F(PhoneBookDial, AConnectWithoutTextAfterTheSpeedSavesTheListFirst)
{
    // No entries: the built-in one, on the control's own port, is dialled
    // and reaches the settings file before the call.
    WriteAll(IniFile(), "[Support]\r\nNumber=5557777\r\n");
    startModem(QStringLiteral(R"({"numbers":{"5557777":{"delay":0.05,"connect":"CONNECT 9600","service":false}}})"));
    // Enter in the list dials too.
    WhenModal("MWPhBook", [](QWidget* w) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Child<QListWidget>(w, "List1"), &enter);
    });
    MWPhBook::MWPhoneBook(comm.get());
    EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5557777", "Connected at 9600"}));
    EXPECT_EQ(ProfileFile(IniFile()).readString("Phone Book", "Name1", "", 64), "Zurozade Zarovar ADE");
    EXPECT_EQ(comm->CommPort(), 3);
    EXPECT_EQ(comm->Emulation(), 2);
    EXPECT_EQ(comm->Rows(), 25);
    EXPECT_TRUE(comm->CDHolding());
}

// The second line chosen and dialled with the mouse or the keys, each time
// in a freshly loaded window (whose first line is selected).
TEST_F(PhoneBookDial, TheLineChosenWithTheMouseOrTheKeysIsDialled)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=First\r\nNumber1=5550001\r\nName2=Second\r\nNumber2=5550002\r\n");
    startModem(QStringLiteral(R"({"numbers":{"5550002":{"result":"NO CARRIER","delay":0.05}}})"));
    struct Way {
        const char* name;
        std::function<void(QWidget*, QListWidget*)> dial;
    };
    const Way ways[] = {
        {"click, then Dial clicked",
         [](QWidget* w, QListWidget* list) {
             ClickLine(list, "Second");
             QTest::mouseClick(Child<QPushButton>(w, "CmdDial"), Qt::LeftButton);
         }},
        {"double click", [](QWidget*, QListWidget* list) { DoubleClickLine(list, "Second"); }},
        {"Down, then Enter",
         [](QWidget*, QListWidget* list) {
             KeyOn(list, Qt::Key_Down);
             KeyOn(list, Qt::Key_Return);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        delete MWPhBook::Loaded();
        log.texts.clear();
        WhenModal("MWPhBook", [&](QWidget* w) {
            auto* list = Child<QListWidget>(w, "List1");
            ASSERT_EQ(list->currentRow(), 0);
            way.dial(w, list);
        });
        MWPhBook::MWPhoneBook(comm.get());
        EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5550002", "NO CARRIER"}));
        EXPECT_FALSE(sim.hasReport(QStringLiteral("DIAL 5550001")));
        expectOwnSettings();
    }
}

TEST_F(PhoneBookDial, AnEntryWithAScriptRunsItInsteadOfDialling)
{
    // Stored with both a number and a script: the script carries the call.
    // A script file that is not there ends the run with 5101, quietly, and
    // the entry's settings stay.
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Scripted\r\nNumber1=5551234\r\nScript1=") +
                            home.path("data/MISSING.SCR").toUtf8() + "\r\n" + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"delay":0.05,"connect":"CONNECT 9600","service":false}}})"));
    Dial();
    EXPECT_EQ(GetLastResult(), ScriptInvalidFilename);
    EXPECT_TRUE(dialTexts().isEmpty()) << dialTexts().join('|').toStdString();
    EXPECT_FALSE(sim.hasReport(QStringLiteral("DIAL")));
    EXPECT_FALSE(log.texts.contains(ResultMessage()));
    expectEntrySettings();

    // A script that runs to its end.
    const QString script = home.writeFile("data/CALL.SCR", "TIMEOUT 10\r\nDIAL \"5551234\"\r\nEND\r\n");
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Scripted\r\nScript1=") + script.toUtf8() + "\r\n" +
                            EntryKeys);
    delete MWPhBook::Loaded();
    Dial();
    EXPECT_EQ(GetLastResult(), ScriptCompleted);
    EXPECT_EQ(log.texts.last().toStdString(), "Script Complete");
    EXPECT_TRUE(sim.hasReport(QStringLiteral("DIAL 5551234")));
    expectEntrySettings();
}

TEST_F(PhoneBookDial, EscDuringTheDialCancelsAndPutsTheOwnSettingsBack)
{
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Weather\r\nNumber1=5559999\r\n") + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5559999":{"silent":true}}})"));
    // Esc in the terminal once the dial is under way, pressed again until
    // the dial has ended (each wait of the dial starts by forgetting it).
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (sim.hasReport(QStringLiteral("DIAL")))
            CancelRequested = True16;
    });
    esc.start(10);
    Dial();
    esc.stop();
    EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5559999", "Process Canceled By User"}));
    expectOwnSettings();
}

// A modem that refuses the dial at once (ERROR) is dialled again after a
// pause, over and over: one Esc pressed while the status line says so ends
// the dial.
TEST_F(PhoneBookDial, EscBetweenTheRedialsAfterAnErrorCancels)
{
    WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=Weather\r\nNumber1=5558888\r\n") + EntryKeys);
    startModem(QStringLiteral(R"({"numbers":{"5558888":{"result":"ERROR","delay":0.01}}})"));
    bool pressed = false;
    QElapsedTimer since;
    since.start();
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (!pressed && !log.texts.isEmpty() && log.texts.last() == QLatin1String("The modem returned an error, retrying.")) {
            pressed = true;
            CancelRequested = True16;
        }
        // A dial that goes on regardless is stopped all the same (by Esc
        // pressed again and again), and the test fails below.
        if (since.elapsed() > 15000 && sim.hasReport(QStringLiteral("DIAL")))
            CancelRequested = True16;
    });
    esc.start(5);
    Dial();
    esc.stop();
    EXPECT_TRUE(pressed);
    EXPECT_LT(since.elapsed(), 15000);
    EXPECT_EQ(dialTexts(), (QStringList{"Dialing 5558888", "Process Canceled By User"}));
    EXPECT_EQ(log.texts.filter(QStringLiteral("The modem returned an error")).size(), 1);
    expectOwnSettings();
}
