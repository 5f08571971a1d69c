// InitModem and SetupModem against the simulated modem: the dialog when no
// modem is configured, the first command with its one retry, silence, a
// reply other than OK, a null modem, a connected call, the Tag rule, and
// SetupModem's Cancel and OK.
#include "COMMCTRL.h"
#include "EngineClock.h"
#include "ModemSetup.h"
#include "MWModem.h"
#include "ModemDB.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "StatusSink.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "support/ModemTestKit.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>

using namespace RodezOdaz;
using namespace MWMODEM1;

namespace {

class ModemInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        MWModem::Reset();
        PortTags.clear();
        PortModems.clear();
        SetLastResult(0);
        CancelRequested = 0;
        StatusSink::SetWriter([this](const QString& t) { statuses << t; });
        SetPortSettingsLoader([this](CommControl*) { ++loads; });
        WriteBytes(home.path("data/MODEMS.DAT"),
                   ModemDB::BuildFile({Modem(1, "Motorola", "m1"), Modem(2, "Null Modem", "Null Modem", "")}));
        comm.setTag(QStringLiteral("PortOne"));
        comm.setCommPort(3);
        comm.setAutoProcess(1);
        comm.setRThreshold(1);
    }
    void TearDown() override
    {
        EngineClock::SetSource({});
        StatusSink::SetWriter({});
        SetPortSettingsLoader({});
        MWModem::Reset();
        ActiveComm = nullptr;
        comm.setPortOpen(false);
        qunsetenv("STORMEYE_COM3");
        qunsetenv("STORMEYE_COM4");
    }
    void start(const char* config = "{}")
    {
        ASSERT_TRUE(sim.start(QString::fromLatin1(config)));
        qputenv("STORMEYE_COM3", sim.device().toLocal8Bit());
        qputenv("STORMEYE_COM4", sim.device().toLocal8Bit());
    }
    void configure(const QList<QPair<const char*, QString>>& keys)
    {
        ProfileFile ini(COMMCTRL::IniPath());
        for (const auto& k : keys)
            ini.writeString("Modem_PortOne", k.first, k.second);
    }
    // The engine's clock runs 'speed' times faster from now on.
    static void fastClock(double speed)
    {
        const double base = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        EngineClock::SetSource([=] { return base + timer->nsecsElapsed() / 1e9 * speed; });
    }
    QStringList commands() const
    {
        QStringList out;
        for (const QString& r : sim.reports())
            if (r.startsWith("CMD "))
                out << r.mid(4);
        return out;
    }
    void receiveSettingsBack()
    {
        EXPECT_EQ(comm.AutoProcess(), 1);
        EXPECT_EQ(comm.RThreshold(), 1);
    }
    // The modem dialog's OK for a model on a port.
    void chooseInDialog(const char* make, const char* model, const char* port)
    {
        MWModem* d = MWModem::Instance();
        auto* makes = d->findChild<QListWidget*>("List1");
        makes->setCurrentItem(makes->findItems(make, Qt::MatchExactly).value(0));
        auto* models = d->findChild<QListWidget*>("List2");
        for (int i = 0; i < models->count(); ++i)
            if (models->item(i)->text().trimmed() == QLatin1String(model))
                models->setCurrentRow(i);
        d->findChild<QLineEdit*>("TbPort")->setText(QString::fromLatin1(port));
        d->findChild<QPushButton*>("BtnOkExit_0")->click();
    }

    TempHome home;
    BoxAnswers boxes;
    SimModem sim;
    CommControl comm;
    QStringList statuses;
    int loads = 0;
};

TEST_F(ModemInit, WithoutASectionTheDialogComesFirstThenTheModemIsInitialised)
{
    start();
    WhileModal(MWModem::Instance(), [&] { InitModem(&comm); }, [&] {
        EXPECT_EQ(MWModem::Instance()->windowTitle(), "PortOne Modem Settings");
        chooseInDialog("Motorola", "m1", "3");
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(commands(), QStringList({"ATZ", "ATZ"}));  // the dialog's test, then the initialisation
    EXPECT_EQ(GetLastResult(), CommandSentOK);
    EXPECT_EQ(statuses, QStringList({"Initializing Modem...", "Online: m1"}));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(PortTags, QList<QString>({"PortOne"}));
    EXPECT_EQ(PortModems[0].ModemNumber, 1);
    receiveSettingsBack();
}

TEST_F(ModemInit, ThePortSettingsAreLoadedBeforeTheCommand)
{
    start();
    SetPortSettingsLoader({});  // the port dialog's own
    ProfileFile ini(COMMCTRL::IniPath());
    const QPair<const char*, const char*> port[] = {{"Comm Port", " 3"}, {"Settings", "9600,N,8,1"},
                                                    {"DTREnable", "True"}, {"RTSEnable", "True"},
                                                    {"Handshaking", " 0"}};
    for (const auto& k : port)
        ini.writeString("Port_PortOne", k.first, k.second);
    configure({{"ModemNumber", "1"}, {"ModemName", "m1"}});
    InitModem(&comm);
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(comm.Settings(), "9600,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(commands(), QStringList({"ATZ"}));
    EXPECT_EQ(statuses.last(), "Online: m1");
}

TEST_F(ModemInit, ACancelledDialogLeavesAnEmptyModem)
{
    start();
    WhileModal(MWModem::Instance(), [&] { InitModem(&comm); },
               [&] { MWModem::Instance()->findChild<QPushButton*>("BtnOkExit_1")->click(); });
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_EQ(statuses.value(statuses.size() - 1), "Online: ");
    EXPECT_EQ(comm.CommPort(), 3);
    receiveSettingsBack();
}

TEST_F(ModemInit, FromTheSectionWithDefaultsAndStringsReadWhole)
{
    start();
    const QString hangup = "ATH0^M" + QString(40, 'x');  // 46 characters
    configure({{"ModemNumber", "7"}, {"InitString", ""}, {"Hangup", hangup}, {"Answer", QString(35, 'a')}});
    InitModem(&comm);
    EXPECT_EQ(commands(), QStringList({"ATZ"}));  // the default init string
    ASSERT_EQ(PortModems.size(), 1);
    const ModemRecord& m = PortModems[0];
    EXPECT_EQ(m.ModemNumber, 7);
    EXPECT_EQ(m.Hangup.trimmed(), hangup);
    EXPECT_EQ(m.Answer, QString(30, 'a'));
    EXPECT_EQ(m.Model, "Generic 2400 Baud Modem");  // cleaned for the status line
    EXPECT_EQ(m.HighestBaud, 2400);
    EXPECT_EQ(m.Dial.trimmed(), "ATDT");
    EXPECT_EQ(statuses.last(), "Online: Generic 2400 Baud Modem");
    receiveSettingsBack();
}

TEST_F(ModemInit, OnlyTheFirstCommandAndNoneWithoutACarriageReturn)
{
    start();
    configure({{"ModemNumber", "1"}, {"InitString", "AT&F^MATX4^M"}});
    InitModem(&comm);
    EXPECT_EQ(commands(), QStringList({"AT&F"}));
    comm.setPortOpen(false);
    PortTags.clear();
    PortModems.clear();
    configure({{"InitString", "AT&F"}});
    InitModem(&comm);
    EXPECT_EQ(commands(), QStringList({"AT&F"}));
    EXPECT_EQ(GetLastResult(), 0);
    EXPECT_EQ(statuses.last(), "Online: Generic 2400 Baud Modem");
}

TEST_F(ModemInit, ErrorTwiceShowsTheSetupErrorBox)
{
    start(R"({"error_all":true})");
    configure({{"ModemNumber", "1"}});
    InitModem(&comm);
    EXPECT_EQ(commands(), QStringList({"ATZ", "ATZ"}));
    EXPECT_EQ(boxes.lastPrompt(), "Modem Setup Error: Please re-configure your modem.");
    EXPECT_FALSE(statuses.contains("Online: Generic 2400 Baud Modem"));
    receiveSettingsBack();
}

TEST_F(ModemInit, TheRetryWaitsTwentySecondsThenSilenceIsATimeout)
{
    start(R"({"command_results":["ERROR",""]})");
    configure({{"ModemNumber", "1"}});
    fastClock(10);
    const float begin = EngineClock::Now();
    InitModem(&comm);
    const float waited = EngineClock::Now() - begin;
    EXPECT_EQ(commands(), QStringList({"ATZ", "ATZ"}));
    EXPECT_GE(waited, 20.0f);
    EXPECT_LT(waited, 30.0f);
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_EQ(statuses.last(), "Timeout Error");
    EXPECT_TRUE(boxes.asked().isEmpty());
    receiveSettingsBack();
}

TEST_F(ModemInit, ASilentModemIsATimeoutWithoutRetry)
{
    start(R"({"silent":true})");
    configure({{"ModemNumber", "1"}});
    fastClock(10);
    const float begin = EngineClock::Now();
    InitModem(&comm);
    const float waited = EngineClock::Now() - begin;
    EXPECT_GE(waited, 10.0f);
    EXPECT_LT(waited, 20.0f);  // one wait of 10 seconds, no retry
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_EQ(statuses.last(), "Timeout Error");
}

TEST_F(ModemInit, NoCarrierToTheInitCommandIsNotOnline)
{
    start();
    configure({{"ModemNumber", "1"}, {"InitString", "ATA^M"}});
    InitModem(&comm);
    EXPECT_EQ(GetLastResult(), CommandSentOK);
    EXPECT_EQ(statuses.last(), "Command sent ok.");
    EXPECT_FALSE(statuses.last().startsWith("Online"));
}

TEST_F(ModemInit, ANullModemOpensThePortAndSendsNothing)
{
    start();
    configure({{"ModemNumber", "2"}, {"ModemName", "My Null Modem cable"}});
    InitModem(&comm);
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(statuses, QStringList({"Online: My Null Modem cable"}));
}

TEST_F(ModemInit, AConnectedCallIsNotTouched)
{
    start();
    configure({{"ModemNumber", "1"}});
    ASSERT_TRUE(comm.setPortOpen(true));
    sim.command("carrier on");
    ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 5000));
    InitModem(&comm);
    EXPECT_EQ(GetLastResult(), ModemOnlineCannotInit);
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(PortModems.isEmpty());
    receiveSettingsBack();
}

TEST_F(ModemInit, ASecondControlWithoutTagIsRefused)
{
    start();
    configure({{"ModemNumber", "1"}});
    InitModem(&comm);
    CommControl second;
    second.setAutoProcess(1);
    second.setRThreshold(1);
    ProfileFile(COMMCTRL::IniPath()).writeString("Modem_", "ModemNumber", "1");
    InitModem(&second);
    EXPECT_TRUE(boxes.lastPrompt().startsWith("You have not set the Tag property of this comm control."));
    EXPECT_EQ(second.AutoProcess(), 1);
    EXPECT_EQ(second.RThreshold(), 1);
    EXPECT_EQ(commands(), QStringList({"ATZ"}));
}

TEST_F(ModemInit, SetupModemCancelPutsPortAndSettingsBack)
{
    start(R"({"error_all":true})");
    comm.setSettings("9600,N,8,1");
    ASSERT_TRUE(comm.setPortOpen(true));
    WhileModal(MWModem::Instance(), [&] { SetupModem(&comm); }, [&] {
        chooseInDialog("Motorola", "m1", "4");  // tested on COM4 at 2400, refused by the modem
        EXPECT_EQ(boxes.lastPrompt(), "Error: You may have picked the wrong modem.");
        MWModem::Instance()->findChild<QPushButton*>("BtnOkExit_1")->click();
    });
    EXPECT_EQ(comm.CommPort(), 3);
    EXPECT_EQ(comm.Settings(), "9600,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(ActiveComm, &comm);
}

TEST_F(ModemInit, SetupModemOkGreetsTheModemOnTheOpenPort)
{
    start();
    comm.setSettings("9600,N,8,1");
    ASSERT_TRUE(comm.setPortOpen(true));
    WhileModal(MWModem::Instance(), [&] { SetupModem(&comm); },
               [&] { chooseInDialog("Motorola", "m1", "4"); });
    EXPECT_EQ(commands(), QStringList({"ATZ", "AT"}));
    EXPECT_EQ(comm.CommPort(), 4);
    EXPECT_EQ(comm.Settings(), "9600,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(ProfileFile(COMMCTRL::IniPath()).readString("Modem_PortOne", "ModemName", "", 100), "m1");
}

}  // namespace
