// The retrieval of a data archive end to end: the main window runs the
// login script against the simulated modem and data service, lrzsz sz
// sends a real zip archive, and the archive is unpacked into temp and
// handed to a fake wxload or picture viewer that record how they were
// started. Also the cases without a call (set-up missing, the "*FILE"
// rule), the failure box, hostile archives, the guard against a second
// retrieval, scheduled retrievals through the auto-dialer, and the
// unattended run as a real process.
#include "COMMDESK1.h"
#include "COMMDESK1Schedule.h"
#include "Form1.h"
#include "ProfileFile.h"
#include "COMMCTRL.h"
#include "StatusLine.h"
#include "schedtimer.h"

#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "ZipMaker.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using TestFiles::readFile;
using namespace COMMDESK1;

namespace {

// The login-script template of the tests' data service.
const QByteArray kTemplate =
    "PORT 1\r\n"
    "TIMEOUT 15\r\n"
    "ON_TIMEOUT_GOTO FAIL\r\n"
    "*PHONE\r\n"
    "SEND \"^M\"\r\n"
    "WAITFOR \"Account: \"\r\n"
    "*SERNO\r\n"
    "SEND \"^M\"\r\n"
    "WAITFOR \"Password: \"\r\n"
    "*PWORD\r\n"
    "SEND \"^M\"\r\n"
    "WAITFOR \"File: \"\r\n"
    "*FILE\r\n"
    "SEND \"^M\"\r\n"
    "PROTOCOL \"ZMODEM\"\r\n"
    "DOWNLOAD\r\n"
    "HANGUP\r\n"
    "END\r\n"
    ":FAIL\r\n"
    "HANGUP\r\n"
    "END\r\n";

// Records its working folder and arguments next to itself.
const QByteArray kRecorder = "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > \"$0.log.tmp\" && mv \"$0.log.tmp\" \"$0.log\"\n";

QString service(const QString& number, const QString& files, const QString& extra = QString())
{
    return QStringLiteral(R"({"numbers":{"%1":{"delay":0.05,"connect":"CONNECT 9600","service":true},
      "5550000":{"result":"NO ANSWER","delay":0.05}},
     "service":{"banner":"\r\nWelcome\r\n",
       "login":[{"prompt":"Account: ","expect":"1234"},{"prompt":"Password: ","expect":"secret","echo":false}],
       "request_prompt":"File: ","files":{%2},"protocol":"zmodem","start_delay":0.2,
       "after_transfer":"hangup"%3}})")
        .arg(number, files, extra);
}

void writeExecutable(const QString& path, const QByteArray& text)
{
    TestFiles::writeFile(path, text);
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Lines the recorder wrote (working folder first), empty until it ran.
QStringList recorded(const QString& program)
{
    QFile f(program + QStringLiteral(".log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int g_endStatus = -1;

// Answers every box with OK and keeps the status text each one saw: the
// script's outcome is on the status line when the failure box comes up.
struct StatusAtBoxes {
    StatusAtBoxes()
    {
        MsgBox::SetResponder([this](const MsgBox::Request& r, QString*) {
            seen << qMakePair(r.prompt, COMMDESK1::StatusText);
            return int(MsgBox::IdOK);
        });
    }
    ~StatusAtBoxes() { MsgBox::SetResponder({}); }
    QList<QPair<QString, QString>> seen;
};

class Retrieval : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_endStatus = -1;
        AutoRetrieval = 0;
        StartMode.clear();
        SetEndHandler([](int status) { g_endStatus = status; });
        home.writeFile(QStringLiteral("data/dummy.scr"), kTemplate);
        writeExecutable(home.path(QStringLiteral("wxload")), kRecorder);
        viewer = home.path(QStringLiteral("viewer.sh"));
        writeExecutable(viewer, kRecorder);
        qputenv("STORMEYE_PICTURE_VIEWER", (viewer + QStringLiteral(" --fit")).toLocal8Bit());
        archiveDir.reset(new QTemporaryDir);
    }
    void TearDown() override
    {
        if (AutoDialerWindow())
            AutoDialerWindow()->close();
        SetLocalClock({});
        Finish();
        SetEndHandler(nullptr);
        qunsetenv("STORMEYE_COM1");
        qunsetenv("STORMEYE_PICTURE_VIEWER");
        AutoRetrieval = 0;
        StartMode.clear();
    }
    // The account set up as the user-id dialog leaves it.
    void account(const QByteArray& inf = "\"5551234\",\"1234\",\"secret\"\r\n")
    {
        home.writeFile(QStringLiteral("data/nmbr.inf"), inf);
        QByteArray script = kTemplate;
        const QList<QByteArray> fields = inf.split('"');
        script.replace("*PHONE", "SEND \"atdt" + fields.value(1) + "\"");
        script.replace("*SERNO", "SEND \"" + fields.value(3) + "\"");
        script.replace("*PWORD", "SEND \"" + fields.value(5) + "\"");
        home.writeFile(QStringLiteral("data/NMBR.scr"), script);
    }
    QString archive(const QString& name, const QList<ZipMakerEntry>& entries)
    {
        const QString path = archiveDir->filePath(name);
        EXPECT_TRUE(MakeZip(path, entries));
        return path;
    }
    // Starts the simulator and the main window on it.
    Form1* start(const QString& config)
    {
        if (!sim.start(config))
            return nullptr;
        qputenv("STORMEYE_COM1", sim.device().toLocal8Bit());
        LoadAppSettings();
        return MainForm();
    }
    Form1* startWithoutModem()
    {
        qputenv("STORMEYE_COM1", "/nonexistent/tty");
        LoadAppSettings();
        return MainForm();
    }
    QString status() const { return MainForm()->Status()->shownText(); }
    bool boxAsked(const QString& prompt) const
    {
        for (const MsgBox::Request& r : boxes.asked())
            if (r.prompt == prompt)
                return true;
        return false;
    }
    QString temp(const QString& name) const { return home.path(QStringLiteral("temp/") + name); }

    TempHome home;
    BoxAnswers boxes;
    SimModem sim;
    QString viewer;
    std::unique_ptr<QTemporaryDir> archiveDir;
    const QString kFailText = QStringLiteral(
        "STORMEYE-ONLINE file not successfully downloaded.  This is either due to a timeout (no answer) situation, "
        "communication error, or your modem port is in use.  If there was no answer, please try again later.  If "
        "you are receiving consistent communication errors, call Nimbrel, Inc..");
    const QString kSetUp =
        QStringLiteral("Please SETUP your phone number, account ID and password before proceeding.");
};

TEST_F(Retrieval, LatestDataIsReceivedUnpackedAndHandedToWxload)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), QByteArray(30000, 's')},
                                                             {QStringLiteral("maps/track.txt"), "track"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    TestFiles::writeFile(temp(QStringLiteral("STORM.DAT")), "old data");
    form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();

    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_TRUE(sim.hasReport(QStringLiteral("REQUEST NMBR.ZIP")));
    EXPECT_EQ(readFile(temp(QStringLiteral("STORM.DAT"))), QByteArray(30000, 's'));
    EXPECT_EQ(readFile(temp(QStringLiteral("maps/track.txt"))), QByteArray("track"));
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/fileinfo"))), QByteArray("\"NMBR.ZIP\"\r\n"));
    EXPECT_TRUE(readFile(home.path(QStringLiteral("data/TEMP.SCR"))).contains("\r\nSEND \"NMBR.ZIP\"\r\n"));
    EXPECT_EQ(status(), QStringLiteral(" Script Complete!"));
    // wxload from the program folder, in it, without BYPASS.
    const QString wx = home.path(QStringLiteral("wxload"));
    ASSERT_TRUE(WaitUntil([&] { return !recorded(wx).isEmpty(); }, 10000));
    EXPECT_EQ(recorded(wx), QStringList{QDir(home.home()).canonicalPath()});
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
}

TEST_F(Retrieval, MissingWxloadIsReportedWithTheReason)
{
    account();
    QFile::remove(home.path(QStringLiteral("wxload")));
    const QString zip = archive(QStringLiteral("NMBR2.ZIP"), {{QStringLiteral("SEASON.DAT"), "season"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR2.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    form->Command3_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received);
    EXPECT_EQ(readFile(temp(QStringLiteral("SEASON.DAT"))), QByteArray("season"));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt, QStringLiteral("File not found: ") + home.path(QStringLiteral("wxload")));
    EXPECT_EQ(boxes.asked()[0].style, 0);
    EXPECT_EQ(boxes.asked()[0].title, MsgBox::AppTitle());
}

TEST_F(Retrieval, SatellitePhotoFoundWhateverTheCaseOfItsNameAndShown)
{
    account();
    const QString zip = archive(QStringLiteral("photo.zip"), {{QStringLiteral("readme.txt"), "read me"},
                                                              {QStringLiteral("sat/ir.gif"), "GIF89a"}});
    // The service sends the archive as "nmbr1.zip".
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"nmbr1.zip\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    form->Command2_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("nmbr1.zip"))));
    EXPECT_EQ(ListedFileName, QStringLiteral("sat/ir.gif"));
    ASSERT_TRUE(WaitUntil([&] { return !recorded(viewer).isEmpty(); }, 10000));
    EXPECT_EQ(recorded(viewer).mid(1), (QStringList{QStringLiteral("--fit"), temp(QStringLiteral("sat/ir.gif"))}));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("wxload.log"))));
}

TEST_F(Retrieval, KermitReceiveFoundWhateverTheCaseOfTheName)
{
    account();
    QByteArray script = readFile(home.path(QStringLiteral("data/NMBR.scr")));
    script.replace("PROTOCOL \"ZMODEM\"", "PROTOCOL \"KERMIT\"");
    home.writeFile(QStringLiteral("data/NMBR.scr"), script);
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), QByteArray(5000, 'k')}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip),
                                QStringLiteral(",\"protocol\":\"kermit\"")));
    ASSERT_NE(form, nullptr);
    form->Command1_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(readFile(temp(QStringLiteral("STORM.DAT"))), QByteArray(5000, 'k'));
}

TEST_F(Retrieval, NoAnswerShowsTheFailureAndDeletesTheOldArchiveFirst)
{
    account("\"5550000\",\"1234\",\"secret\"\r\n");
    Form1* form = start(service(QStringLiteral("5551234"), QString()));
    ASSERT_NE(form, nullptr);
    TestFiles::writeFile(temp(QStringLiteral("NMBR.ZIP")), "an old archive");
    form->Command1_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotDownloaded);
    ASSERT_FALSE(boxes.asked().isEmpty());
    EXPECT_EQ(boxes.asked().last().prompt, kFailText);
    EXPECT_EQ(boxes.asked().last().title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.asked().last().style, 16);
    EXPECT_EQ(StatusText, QStringLiteral("DATA FILE NOT SUCCESSFULLY DOWNLOADED") + QString(29, QLatin1Char(' ')));
    EXPECT_EQ(StatusText.size(), 66);
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("NMBR.ZIP"))));
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/fileinfo"))), QByteArray("\"NMBR.ZIP\"\r\n"));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("wxload.log"))));
}

TEST_F(Retrieval, HostileArchiveWritesNothingOutsideTempAndIsNotHandedOn)
{
    account();
    QTemporaryDir outside;
    const QString absolute = outside.filePath(QStringLiteral("abs.txt"));
    const QString zip = archive(QStringLiteral("NMBR.ZIP"),
                                {{QStringLiteral("good.txt"), "good"},
                                 {QStringLiteral("../escape.txt"), "evil"},
                                 {absolute, "evil"},
                                 {QStringLiteral("link"), outside.path().toUtf8(), ZipMakerEntry::Link}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    form->Command1_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotUnpacked);
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("../escape.txt"))) << boxes.lastPrompt().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(absolute));
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("link"))));
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("good.txt"))));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("wxload.log"))));
}

TEST_F(Retrieval, WithoutSetUpNothingIsWrittenAndNoCallMade)
{
    Form1* form = startWithoutModem();
    ASSERT_NE(form, nullptr);
    struct Case {
        const char* what;
        QByteArray inf;  // empty: no account file
        bool script;
        int boxes;  // the run-time error box comes before the SETUP box
    };
    const Case cases[] = {
        {"no login script", "\"5551234\",\"1234\",\"secret\"\r\n", false, 1},
        {"empty password", "\"5551234\",\"1234\",\"\"\r\n", true, 1},
        {"empty number", "\"\",\"1234\",\"secret\"\r\n", true, 1},
        {"short line", "\"5551234\",\"1234\"\r\n", true, 1},
        {"no account file", QByteArray(), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.path(QStringLiteral("data"))).removeRecursively();
        QDir().mkpath(home.path(QStringLiteral("data")));
        if (!c.inf.isEmpty())
            home.writeFile(QStringLiteral("data/nmbr.inf"), c.inf);
        if (c.script)
            home.writeFile(QStringLiteral("data/nmbr.scr"), "*FILE\r\n");
        const int before = int(boxes.asked().size());
        form->Command1_Click();
        ASSERT_EQ(int(boxes.asked().size()) - before, c.boxes);
        EXPECT_EQ(boxes.asked().last().prompt, kSetUp);
        EXPECT_EQ(boxes.asked().last().title, QStringLiteral("Error"));
        EXPECT_EQ(boxes.asked().last().style, 16);
        EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotSetUp);
        EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("data/fileinfo"))));
        EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("data/TEMP.SCR"))));
    }
}

TEST_F(Retrieval, OnlyAnExactFileLineBecomesTheRequest)
{
    Form1* form = startWithoutModem();
    ASSERT_NE(form, nullptr);
    home.writeFile(QStringLiteral("data/nmbr.inf"), "\"5551234\",\"1234\",\"secret\"\r\n");
    home.writeFile(QStringLiteral("data/NMBR.scr"), "' request\r\n*FILE\r\n*FILE \r\n*FILEX\r\n*file\r\n");
    StatusAtBoxes statuses;
    form->Command3_Click();
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/TEMP.SCR"))),
              QByteArray("' request\r\nSEND \"NMBR2.ZIP\"\r\n*FILE \r\n*FILEX\r\n*file\r\n"));
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/fileinfo"))), QByteArray("\"NMBR2.ZIP\"\r\n"));
    // The SEND fails on the closed port; its argument is not shown.
    ASSERT_EQ(statuses.seen.size(), 1);
    EXPECT_EQ(statuses.seen[0].first, kFailText);
    EXPECT_EQ(statuses.seen[0].second, QStringLiteral("Script Error on Line # 2: SEND ********"));
    // The retrieval script holds the password: the owner's only.
    EXPECT_EQ(QFileInfo(home.path(QStringLiteral("data/TEMP.SCR"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(Retrieval, AStopAtAHangupLineCountsAsComplete)
{
    Form1* form = startWithoutModem();
    ASSERT_NE(form, nullptr);
    home.writeFile(QStringLiteral("data/nmbr.inf"), "\"5551234\",\"1234\",\"secret\"\r\n");
    home.writeFile(QStringLiteral("data/nmbr.scr"), "TIMEOUT 1\r\nHANGUP\r\nEND\r\n");
    StatusAtBoxes statuses;
    form->Command1_Click();
    home.writeFile(QStringLiteral("data/nmbr.scr"), "TIMEOUT 1\r\nhangup\r\nEND\r\n");
    form->Command1_Click();
    ASSERT_EQ(statuses.seen.size(), 2);
    EXPECT_EQ(statuses.seen[0].second, QStringLiteral("Script Complete!"));
    EXPECT_EQ(statuses.seen[1].second, QStringLiteral("Script Error on Line # 2: hangup"));
}

TEST_F(Retrieval, ASecondRequestDuringARetrievalIsRefusedOrQueued)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "x"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    QString refused;
    int requestsBefore = -1, requestsAfter = -1;
    // Inside the first retrieval's waits, once the call is up: a button,
    // then the timer.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, form, [&] {
        if (!sim.hasReport(QStringLiteral("LOGIN")))
            return;
        poll.stop();
        // The first retrieval may have asked for its archive already (the
        // login and the request can come in one piece): the clicks ask for
        // nothing more.
        const auto requests = [&] { return int(sim.reports().filter(QStringLiteral("REQUEST")).size()); };
        requestsBefore = requests();
        form->Command2_Click();
        refused = StatusText;
        DataZipName = QStringLiteral("NMBR.ZIP");
        form->Timer1()->start(0);
        requestsAfter = requests();
    });
    poll.start();
    form->Command1_Click();
    EXPECT_EQ(refused, QStringLiteral("A retrieval is running already; please wait until it has ended."));
    EXPECT_LE(requestsBefore, 1);
    EXPECT_EQ(requestsAfter, requestsBefore);
    EXPECT_EQ(DataZipName, QStringLiteral("NMBR.ZIP"));
    // The queued one starts once the first has ended, and fetches again.
    ASSERT_TRUE(WaitUntil([&] { return sim.reports().filter(QStringLiteral("REQUEST")).size() == 2; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return !form->Retrieving(); }, 30000));
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(sim.reports().filter(QStringLiteral("REQUEST NMBR1")).size(), 0);
}

TEST_F(Retrieval, UnattendedRunEndsWithItsOutcomeAndSavesNothing)
{
    account("\"5550000\",\"1234\",\"secret\"\r\n");
    Form1* form = start(service(QStringLiteral("5551234"), QString()));
    ASSERT_NE(form, nullptr);
    // What the start wrote; a save at the end would write " 0" back.
    ProfileFile ini(COMMCTRL::IniPath());
    ASSERT_TRUE(ini.writeString(QStringLiteral("Application"), QStringLiteral("Zmodem Options"), QStringLiteral(" 3")));
    StartMode = QStringLiteral("auto");
    DataZipName = QStringLiteral("NMBR.ZIP");
    form->Timer1()->start();
    ASSERT_TRUE(WaitUntil([] { return g_endStatus >= 0; }, 30000));
    EXPECT_EQ(g_endStatus, int(Form1::RetrievalOutcome::NotDownloaded));
    EXPECT_FALSE(form->Timer1()->isActive());
    EXPECT_EQ(boxes.lastPrompt(), kFailText);
    EXPECT_EQ(ini.readString(QStringLiteral("Application"), QStringLiteral("Zmodem Options"), QString(), 20),
              QStringLiteral("3"));
}

// A schedule whose one entry falls due at the clock's minute.
class ScheduledRetrieval : public Retrieval {
protected:
    void schedule()
    {
        home.writeFile(QStringLiteral("data/timezone.dat"), "\"GMT\",0\r\n");
        home.writeFile(QStringLiteral("data/scheddd.dat"),
                       "\"GMT\",#01:00:00#\r\n\"10:00\",\"Data: \"\r\n\"11:00\",\"\"\r\n\"12:00\",\"Sat Photo: \"\r\n");
        now = QDateTime(QDate(2026, 8, 20), QTime(9, 59, 58));
        SetLocalClock([this] { return now; });
    }
    schedtimer* fire()
    {
        sad_Click();
        schedtimer* w = AutoDialerWindow();
        if (!w || !WaitUntil([&] { return !label(w, "Nextevent").isEmpty(); }, 5000))
            return nullptr;
        now = now.addSecs(3);  // 10:00:01: the entry fires at the next tick
        if (!WaitUntil([] { return AutoRetrieval != 0; }, 5000))
            return nullptr;
        // The main window's retrieval runs from its timer; it re-arms the
        // auto-dialer when it ends.
        if (!WaitUntil([] { return AutoRetrieval == 0; }, 40000))
            return nullptr;
        return w;
    }
    QString label(schedtimer* w, const char* name) { return w->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QDateTime now;
};

TEST_F(ScheduledRetrieval, SuccessPassesBypassAndShowsTheNextEntry)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "x"}});
    ASSERT_NE(start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip))), nullptr);
    schedule();
    schedtimer* w = fire();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MainForm()->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    const QString wx = home.path(QStringLiteral("wxload"));
    ASSERT_TRUE(WaitUntil([&] { return !recorded(wx).isEmpty(); }, 10000));
    EXPECT_EQ(recorded(wx).mid(1), QStringList{QStringLiteral("BYPASS")});
    EXPECT_EQ(label(w, "Lasteventresult"), QStringLiteral("OK"));
    EXPECT_EQ(label(w, "Lastevent"), QStringLiteral("Data Retrieval"));
    EXPECT_TRUE(w->Timer1()->isActive());
    EXPECT_EQ(w->Timer1()->interval(), 50000);
    w->Timer1_Timer();
    EXPECT_EQ(label(w, "Nexteventtime"), QStringLiteral("12:00 GMT"));
    EXPECT_EQ(label(w, "Nextevent"), QStringLiteral("Satellite Photo Retrieval"));
}

TEST_F(ScheduledRetrieval, FailureIsShownAndTheScheduleGoesOn)
{
    account("\"5550000\",\"1234\",\"secret\"\r\n");
    ASSERT_NE(start(service(QStringLiteral("5551234"), QString())), nullptr);
    schedule();
    schedtimer* w = fire();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MainForm()->LastRetrieval(), Form1::RetrievalOutcome::NotDownloaded);
    EXPECT_EQ(boxes.lastPrompt(), kFailText);
    EXPECT_EQ(label(w, "Lasteventresult"), QStringLiteral("Failed"));
    EXPECT_TRUE(w->Timer1()->isActive());
    EXPECT_EQ(AutoRetrieval, 0);
}

// nmbrterm USER,auto as its own process.
TEST_F(Retrieval, UnattendedProgramReceivesPassesBypassAndExitsZero)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "storm"}});
    ASSERT_TRUE(sim.start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip))));
    {
        // The port and a modem that needs no set-up, as the dialogs store them.
        ProfileFile f(home.settings() + QStringLiteral("nmbrterm.INI"));
        f.writeString(QStringLiteral("Port_PortOne"), QStringLiteral("Comm Port"), QStringLiteral(" 1"));
        f.writeString(QStringLiteral("Port_PortOne"), QStringLiteral("Settings"), QStringLiteral("9600,N,8,1"));
        f.writeString(QStringLiteral("Modem_PortOne"), QStringLiteral("ModemNumber"), QStringLiteral(" 1"));
        f.writeString(QStringLiteral("Modem_PortOne"), QStringLiteral("ModemName"), QStringLiteral("Null Modem"));
        f.writeString(QStringLiteral("Port_PortOne"), QStringLiteral("DTREnable"), QStringLiteral("True"));
        f.writeString(QStringLiteral("Port_PortOne"), QStringLiteral("RTSEnable"), QStringLiteral("True"));
        f.writeString(QStringLiteral("Port_PortOne"), QStringLiteral("Handshaking"), QStringLiteral(" 0"));
        f.writeString(QStringLiteral("Terminal_PortOne"), QStringLiteral("Emulation"), QStringLiteral(" 2"));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STORMEYE_COM1"), sim.device());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(BinDir() + QStringLiteral("/nmbrterm"), {QStringLiteral("USER,auto")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Once the call is under way the start's settings are written; a save
    // at the end would put " 0" back.
    ASSERT_TRUE(sim.waitReport(QStringLiteral("LOGIN"), 30000));
    ProfileFile ini(home.settings() + QStringLiteral("nmbrterm.INI"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Application"), QStringLiteral("Zmodem Options"), QStringLiteral(" 3")));
    ASSERT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(readFile(temp(QStringLiteral("STORM.DAT"))), QByteArray("storm"));
    const QString wx = home.path(QStringLiteral("wxload"));
    ASSERT_TRUE(WaitUntil([&] { return !recorded(wx).isEmpty(); }, 10000));
    EXPECT_EQ(recorded(wx), (QStringList{QDir(home.home()).canonicalPath(), QStringLiteral("BYPASS")}));
    EXPECT_EQ(ini.readString(QStringLiteral("Application"), QStringLiteral("Zmodem Options"), QString(), 20),
              QStringLiteral("3"));
}

}  // namespace

namespace {

TEST_F(ScheduledRetrieval, TheMenuItemStartsAndEndsTheAutoDialer)
{
    Form1* form = startWithoutModem();
    ASSERT_NE(form, nullptr);
    schedule();
    // The menu bar's item, made after the window's own controls.
    auto* sad = new QAction(QStringLiteral("Start &Autodialer"), form);
    sad->setObjectName(QStringLiteral("sad"));
    ASSERT_TRUE(WaitUntil([&] { return sad->property("autodialerHooked").toBool(); }, 5000));
    sad->trigger();
    EXPECT_EQ(sad->text(), QStringLiteral("End &Autodialer"));
    ASSERT_NE(AutoDialerWindow(), nullptr);
    EXPECT_TRUE(AutoDialerWindow()->isVisible());
    sad->trigger();
    EXPECT_EQ(sad->text(), QStringLiteral("Start &Autodialer"));
    EXPECT_EQ(AutoDialerWindow(), nullptr);
    // Closing the window itself resets the item too.
    sad->trigger();
    ASSERT_NE(AutoDialerWindow(), nullptr);
    AutoDialerWindow()->close();
    EXPECT_EQ(sad->text(), QStringLiteral("Start &Autodialer"));
}

}  // namespace
