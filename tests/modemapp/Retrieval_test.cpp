// The retrieval of a data archive end to end: the main window runs the
// login script against the simulated modem and data service, lrzsz sz
// sends a real zip archive, and the archive is unpacked into temp and
// handed to a fake wxload or picture viewer that record how they were
// started. Also the cases without a call (set-up missing, the "*FILE"
// rule), the failure box, hostile archives, the guard against a second
// retrieval, scheduled retrievals through the auto-dialer, and the
// unattended run as a real process.
#include "AccountFiles.h"
#include "COMMDESK1.h"
#include "COMMDESK1Schedule.h"
#include "COMMDESK1Vars.h"
#include "Form1.h"
#include "ProfileFile.h"
#include "COMMCTRL.h"
#include "MWMODEM1.h"
#include "MWXfer.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"
#include "StatusLine.h"
#include "schedtimer.h"

#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "ZipMaker.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using TestFiles::readFile;
using namespace COMMDESK1;
using RodezOdaz::PortModems;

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
        RodezOdaz::ActiveComm = nullptr;  // went with the main window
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
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotHandedOn);
    EXPECT_EQ(readFile(temp(QStringLiteral("SEASON.DAT"))), QByteArray("season"));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt, QStringLiteral("File not found: ") + home.path(QStringLiteral("wxload")));
    EXPECT_EQ(boxes.asked()[0].style, 0);
    EXPECT_EQ(boxes.asked()[0].title, MsgBox::AppTitle());

    // A wxload that is there but cannot be run is named as such.
    TestFiles::writeFile(home.path(QStringLiteral("wxload")), "not a program");
    form->Command3_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotHandedOn);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[1].prompt,
              home.path(QStringLiteral("wxload")) + QStringLiteral(" cannot be run: it is not an executable program"));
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

// A photo archive made on Windows names its folder with a backslash: the
// viewer is given the picture where it was unpacked.
TEST_F(Retrieval, SatellitePhotoInAWindowsFolderIsShownWhereItWasUnpacked)
{
    account();
    const QString zip = archive(QStringLiteral("photo.zip"), {{QStringLiteral("SAT\\IR.GIF"), "GIF89a"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR1.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    form->Command2_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !recorded(viewer).isEmpty(); }, 10000));
    EXPECT_EQ(recorded(viewer).mid(1), (QStringList{QStringLiteral("--fit"), temp(QStringLiteral("SAT/IR.GIF"))}));
    EXPECT_EQ(readFile(temp(QStringLiteral("SAT/IR.GIF"))), QByteArray("GIF89a"));
}

// The user chose another folder for downloads in the transfer options: the
// archive still comes into temp, where it is unpacked and handed on, and
// the chosen folder stays for the user's own downloads.
TEST_F(Retrieval, AnotherDownloadFolderStillReceivesTheArchiveIntoTemp)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "new data"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    const QString downloads = home.path(QStringLiteral("downloads/"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    bool optionsShown = false;
    QTimer::singleShot(0, form, [&] {
        auto* options = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!options)
            return;
        optionsShown = true;
        auto* folder = options->findChild<QLineEdit*>(QStringLiteral("Text1"));
        folder->selectAll();
        QTest::keyClicks(folder, downloads);
        auto* ok = options->findChild<QPushButton*>(QStringLiteral("Okay"));
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    form->MenuItem(QStringLiteral("MTransfer_1"))->trigger();
    ASSERT_TRUE(optionsShown);
    ASSERT_EQ(DownloadDir, downloads);

    form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(readFile(temp(QStringLiteral("STORM.DAT"))), QByteArray("new data"));
    EXPECT_TRUE(QDir(downloads).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !recorded(home.path(QStringLiteral("wxload"))).isEmpty(); }, 10000));
    EXPECT_EQ(DownloadDir, downloads);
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

// Random bytes (they do not compress): an archive whose transfer lasts on
// a paced line.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// The service's line paced, so that a transfer is still under way when the
// test acts on it.
QString paced(QString json, int cps)
{
    return json.replace(0, 1, QStringLiteral("{\"line_cps\":%1,").arg(cps));
}

// A transfer that breaks off leaves part of the archive: the transfer's own
// result says it did not arrive, and the part is not opened.
TEST_F(Retrieval, ABrokenOffTransferIsNotDownloadedAndItsPartIsNotOpened)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("RADAR.DAT"), noise(60000)}});
    Form1* form = start(paced(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)), 3000));
    ASSERT_NE(form, nullptr);
    // The far end hangs up once part of the archive is in.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, form, [&] {
        if (QFileInfo(temp(QStringLiteral("NMBR.ZIP"))).size() > 4000) {
            poll.stop();
            sim.command(QStringLiteral("hangup"));
        }
    });
    poll.start(20);
    StatusAtBoxes statuses;
    form->Command1_Click();
    EXPECT_FALSE(poll.isActive()) << "the transfer ended before the far end hung up";
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotDownloaded);
    ASSERT_EQ(statuses.seen.size(), 1);
    EXPECT_EQ(statuses.seen[0].first, kFailText);
    EXPECT_EQ(StatusText, QStringLiteral("DATA FILE NOT SUCCESSFULLY DOWNLOADED") + QString(29, QLatin1Char(' ')));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("wxload.log"))));
}

// Esc while the archive comes in: the transfer stops, the call is hung up
// at once (the service would keep it up for the next request) and the
// status line says the transfer was cancelled.
TEST_F(Retrieval, EscDuringTheDownloadHangsUpAndSaysTheTransferWasCancelled)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("RADAR.DAT"), noise(60000)}});
    Form1* form = start(paced(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip),
                                      QStringLiteral(",\"after_transfer\":\"prompt\"")),
                              3000));
    ASSERT_NE(form, nullptr);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, form, [&] {
        if (QFileInfo(temp(QStringLiteral("NMBR.ZIP"))).size() > 4000) {
            poll.stop();
            form->Comm1_KeyPress(27);
        }
    });
    poll.start(20);
    StatusAtBoxes statuses;
    form->Command1_Click();
    EXPECT_FALSE(poll.isActive()) << "the transfer ended before Esc";
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP dtr"), 10000));
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotDownloaded);
    ASSERT_EQ(statuses.seen.size(), 1);
    EXPECT_EQ(statuses.seen[0].first, kFailText);
    EXPECT_EQ(statuses.seen[0].second, QStringLiteral("Transfer Canceled By User"));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("wxload.log"))));
}

// Closing the window while a retrieval waits ends it at once: no call is
// left waiting, nothing is shown or handed on.
TEST_F(Retrieval, ClosingTheWindowDuringARetrievalEndsIt)
{
    account();
    // The service never asks for the password: the script waits its 15
    // seconds for the prompt.
    Form1* form = start(service(QStringLiteral("5551234"), QString()).replace(QStringLiteral("Password: "),
                                                                             QStringLiteral("Something else: ")));
    ASSERT_NE(form, nullptr);
    QElapsedTimer sinceClose;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, form, [&] {
        if (StatusText.startsWith(QStringLiteral("Script: Waiting For Password"))) {
            poll.stop();
            sinceClose.start();
            form->close();
        }
    });
    poll.start(20);
    form->Command1_Click();
    ASSERT_TRUE(sinceClose.isValid());
    EXPECT_LT(sinceClose.elapsed(), 5000);
    EXPECT_EQ(g_endStatus, 0);
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::NotDownloaded);
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_TRUE(sim.waitReport(QStringLiteral("DTR 0"), 10000));
}

// An old archive that stays in temp could be taken for a new one: the
// retrieval stops before the call.
TEST_F(Retrieval, AnOldArchiveThatCannotBeDeletedStopsBeforeTheCall)
{
    account();
    Form1* form = start(service(QStringLiteral("5551234"), QString()));
    ASSERT_NE(form, nullptr);
    // A folder of the archive's name cannot be deleted as a file can (a
    // read-only temp folder does not stop root).
    ASSERT_TRUE(QDir().mkpath(temp(QStringLiteral("nmbr.zip/inside"))));
    form->Command1_Click();
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::OldArchiveKept);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt,
              QStringLiteral("The old archive %1 cannot be deleted (it is a folder), so a new one cannot be told from "
                             "it. No call was made.")
                  .arg(temp(QStringLiteral("nmbr.zip"))));
    EXPECT_EQ(boxes.asked()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.asked()[0].style, 16);
    EXPECT_EQ(StatusText, QStringLiteral("OLD DATA FILE CANNOT BE DELETED; NO CALL MADE"));
    EXPECT_FALSE(sim.hasReport(QStringLiteral("DIAL 5551234")));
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

TEST_F(Retrieval, TheLoginScriptTheAccountSetUpWroteIsTheOneRun)
{
    // The old installation's files copied beside the ones this suite wrote:
    // the account set-up writes "nmbr.scr", and the retrieval runs that one,
    // not the old "NMBR.SCR" with the password of before.
    Form1* form = startWithoutModem();
    ASSERT_NE(form, nullptr);
    home.writeFile(QStringLiteral("data/NMBR.SCR"), "SEND \"old-password\"\r\n*FILE\r\n");
    home.writeFile(QStringLiteral("data/NMBR.INF"), "\"5550000\",\"1234\",\"old-password\"\r\n");
    home.writeFile(QStringLiteral("data/nmbr.scr"), "");
    home.writeFile(QStringLiteral("data/nmbr.inf"), "");
    home.writeFile(QStringLiteral("data/dummy.scr"), "*PWORD\r\n*FILE\r\n");
    const AccountFiles::Account account{QStringLiteral("5551234"), QStringLiteral("1234"),
                                        QStringLiteral("new-password")};
    QString error;
    ASSERT_TRUE(AccountFiles::WriteAccount(account, &error)) << error.toStdString();
    ASSERT_TRUE(AccountFiles::WriteLoginScript(account, AccountFiles::PhoneForm::Dial, &error)) << error.toStdString();
    ASSERT_EQ(readFile(home.path(QStringLiteral("data/nmbr.scr"))), QByteArray("SEND \"new-password\"\r\n*FILE\r\n"));
    StatusAtBoxes statuses;
    form->Command1_Click();
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/TEMP.SCR"))),
              QByteArray("SEND \"new-password\"\r\nSEND \"NMBR.ZIP\"\r\n"));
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

// A schedule whose first entry falls due at the clock's minute.
class ScheduledRetrieval : public Retrieval {
protected:
    void schedule(const QByteArray& rows = "\"10:00\",\"Data: \"\r\n\"11:00\",\"\"\r\n\"12:00\",\"Sat Photo: \"\r\n")
    {
        home.writeFile(QStringLiteral("data/timezone.dat"), "\"GMT\",0\r\n");
        home.writeFile(QStringLiteral("data/scheddd.dat"), "\"GMT\",#01:00:00#\r\n" + rows);
        now = QDateTime(QDate(2026, 8, 20), QTime(9, 59, 58));
        SetLocalClock([this] { return now; });
    }
    // Opens the auto-dialer; its window once it shows the next entry.
    schedtimer* openAutoDialer()
    {
        sad_Click();
        schedtimer* w = AutoDialerWindow();
        return w && WaitUntil([&] { return !label(w, "Nextevent").isEmpty(); }, 5000) ? w : nullptr;
    }
    // The simulator's reports that start with the prefix.
    int reported(const QString& prefix) const
    {
        int n = 0;
        for (const QString& r : sim.reports())
            n += r.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // While something holds the line: once `held` is true the entry falls
    // due; once the auto-dialer has handed it over and the retrieval timer
    // has looked at the line, `release` frees the line. What the simulator
    // had reported by then is kept in `beforeRelease`.
    struct LineHolder {
        std::function<bool()> held;
        std::function<void()> release;
        bool handedOver = false;
        bool released = false;
        QStringList beforeRelease;
    };
    std::unique_ptr<QTimer> watch(Form1* form, LineHolder& h)
    {
        auto poll = std::make_unique<QTimer>();
        poll->setInterval(20);
        auto looked = std::make_shared<int>(0);
        QObject::connect(form->Timer1(), &QTimer::timeout, poll.get(), [looked] { ++*looked; });
        QObject::connect(poll.get(), &QTimer::timeout, poll.get(), [this, &h, looked, p = poll.get()] {
            if (!h.handedOver) {
                if (!h.held())
                    return;
                now = QDateTime(QDate(2026, 8, 20), QTime(10, 0, 1));
                if (AutoRetrieval == 0)
                    return;
                h.handedOver = true;
                *looked = 0;
                return;
            }
            if (*looked == 0)
                return;
            p->stop();
            h.beforeRelease = sim.reports();
            h.released = true;
            h.release();
        });
        poll->start();
        return poll;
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

// Nobody at the machine: the failure box of the 10:00 entry stays open
// while the 10:05 entry falls due, and that entry is still dialled.
TEST_F(ScheduledRetrieval, AnUnansweredFailureBoxHoldsUpNoLaterEntry)
{
    account("\"5550000\",\"1234\",\"secret\"\r\n");
    // A call that is not answered gives up after 2 seconds.
    QByteArray script = readFile(home.path(QStringLiteral("data/NMBR.scr")));
    script.replace("TIMEOUT 15", "TIMEOUT 2");
    home.writeFile(QStringLiteral("data/NMBR.scr"), script);
    ASSERT_NE(start(service(QStringLiteral("5551234"), QString())), nullptr);
    schedule("\"10:00\",\"Data: \"\r\n\"10:05\",\"Data: \"\r\n\"12:00\",\"Sat Photo: \"\r\n");
    schedtimer* w = openAutoDialer();
    ASSERT_NE(w, nullptr);

    // What the boxes saw; shared with the responder, which may outlive the
    // test's body when it fails.
    struct Seen {
        int failures = 0;
        bool rearmedWhileOpen = false;
        bool dialledWhileOpen = false;
        QString nextWhileOpen;
    };
    const auto seen = std::make_shared<Seen>();
    MsgBox::SetResponder([this, seen](const MsgBox::Request& r, QString*) {
        if (r.prompt != kFailText || ++seen->failures > 1)
            return int(MsgBox::IdOK);
        // The first failure box is left open past 10:05.
        now = QDateTime(QDate(2026, 8, 20), QTime(10, 5, 1));
        schedtimer* open = AutoDialerWindow();
        seen->rearmedWhileOpen = open && open->Timer1()->isActive();
        seen->nextWhileOpen = ScheduleTimes[NextEventIndex - 1];
        if (seen->rearmedWhileOpen)
            open->Timer1_Timer();  // the clock's next tick
        seen->dialledWhileOpen = WaitUntil([seen] { return seen->failures == 2; }, 40000);
        now = QDateTime(QDate(2026, 8, 20), QTime(10, 11, 0));  // answered at 10:11
        return int(MsgBox::IdOK);
    });
    now = QDateTime(QDate(2026, 8, 20), QTime(10, 0, 1));
    ASSERT_TRUE(
        WaitUntil([&] { return seen->failures == 2 && AutoRetrieval == 0 && !MainForm()->Retrieving(); }, 60000));
    EXPECT_TRUE(seen->rearmedWhileOpen);
    EXPECT_EQ(seen->nextWhileOpen, QStringLiteral("10:05"));
    EXPECT_TRUE(seen->dialledWhileOpen);
    EXPECT_EQ(reported(QStringLiteral("DIAL 5550000")), 2);
    // Both entries went; the next is the noon one, not tomorrow's 10:00.
    EXPECT_TRUE(w->Timer1()->isActive());
    w->Timer1_Timer();
    EXPECT_EQ(label(w, "Nexteventtime"), QStringLiteral("12:00 GMT"));
    EXPECT_EQ(label(w, "Lasteventresult"), QStringLiteral("Failed"));
}

// A modem set to hold its carrier on (AT&C0) has no call up for it: the
// entry does not wait for the carrier to drop.
TEST_F(ScheduledRetrieval, AModemHoldingTheCarrierOnHoldsUpNoEntry)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "x"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "the modem-line library is not preloaded";
    sim.command(QStringLiteral("carrier on"));
    ASSERT_TRUE(sim.sync());  // the carrier is up before the port opens
    ASSERT_TRUE(form->Comm1()->setCommPort(1));
    ASSERT_TRUE(form->Comm1()->setPortOpen(true));
    ASSERT_TRUE(WaitUntil([&] { return form->Comm1()->CDHolding(); }, 3000));
    schedule();
    schedtimer* w = fire();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << sim.reports().join(u'|').toStdString();
}

// A script played by the user holds a call when the entry falls due: the
// retrieval waits, the user's call and script end as the user meant them
// to, and then the entry is fetched.
TEST_F(ScheduledRetrieval, AUserScriptHoldingTheLineMakesTheEntryWait)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "x"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    schedule();
    ASSERT_NE(openAutoDialer(), nullptr);
    // The user's script calls the service and waits there for "BYE".
    const QString userScript = home.writeFile(QStringLiteral("user.scr"),
                                              "PORT 1\r\nTIMEOUT 60\r\nDIAL \"5551234\"\r\nWAITFOR \"Account: \"\r\n"
                                              "WAITFOR \"BYE\"\r\nHANGUP\r\nEND\r\n");
    MWXfer::SetFileResponder([&](const MWXfer::FileRequest&) { return std::optional<QStringList>(QStringList{userScript}); });
    LineHolder h;
    h.held = [&] { return sim.hasReport(QStringLiteral("CONNECT")); };
    h.release = [&] { sim.command(QStringLiteral("send BYE\\r\\n")); };
    const auto poll = watch(form, h);
    form->MenuItem(QStringLiteral("MScript_2"))->trigger();  // Scripts, "&Play Script..."
    MWXfer::SetFileResponder({});

    EXPECT_TRUE(h.handedOver);
    ASSERT_TRUE(h.released);
    EXPECT_EQ(status(), QStringLiteral(" Script Complete!"));
    // Nothing of the retrieval reached the line while the user's call was up.
    EXPECT_EQ(h.beforeRelease.filter(QStringLiteral("DIAL")).size(), 1) << h.beforeRelease.join(u'|').toStdString();
    EXPECT_TRUE(h.beforeRelease.filter(QStringLiteral("HANGUP")).isEmpty()) << h.beforeRelease.join(u'|').toStdString();
    // Then the entry is fetched on a call of its own.
    ASSERT_TRUE(WaitUntil([&] { return AutoRetrieval == 0 && !form->Retrieving(); }, 40000));
    EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(reported(QStringLiteral("DIAL 5551234")), 2);
    EXPECT_EQ(reported(QStringLiteral("LOGIN ok")), 1);
    EXPECT_EQ(reported(QStringLiteral("LOGIN refused")), 0);
}

// The other uses of the line hold the entry back in the same way: host
// mode, and a call typed at the terminal (carrier).
TEST_F(ScheduledRetrieval, AnEntryWaitsWhileHostModeOrACallHoldsTheLine)
{
    account();
    const QString zip = archive(QStringLiteral("NMBR.ZIP"), {{QStringLiteral("STORM.DAT"), "x"}});
    Form1* form = start(service(QStringLiteral("5551234"), QStringLiteral("\"NMBR.ZIP\":\"%1\"").arg(zip)));
    ASSERT_NE(form, nullptr);
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "the modem-line library is not preloaded";
    ASSERT_TRUE(form->Comm1()->setCommPort(1));
    ASSERT_TRUE(form->Comm1()->setPortOpen(true));
    // The terminal shows what arrives, as the start-up's terminal settings
    // leave it.
    form->Comm1()->setAutoProcess(3);
    // Host mode talks to the modem with its attention string.
    PortModems[MWMODEM1::GetCommIndex(form->Comm1()) - 1].Attention = QStringLiteral("AT");
    struct Case {
        const char* what;
        std::function<void()> take;  // returns once the line is free again for host mode
        std::function<bool()> held;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"host mode", [&] { form->MComm_Click(2); },
         [&] { return StatusText.startsWith(QStringLiteral("Waiting For a Call")); },
         [&] { form->MComm_Click(2); }},
        {"a typed call", [&] { form->SendKeyToPort(QStringLiteral("ATDT5557777\r")); },
         [&] { return form->Comm1()->CDHolding(); }, [&] { sim.command(QStringLiteral("hangup")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        schedule();
        ASSERT_NE(openAutoDialer(), nullptr);
        const int dials = reported(QStringLiteral("DIAL 5551234"));
        LineHolder h;
        h.held = c.held;
        h.release = c.release;
        const auto poll = watch(form, h);
        c.take();
        ASSERT_TRUE(WaitUntil([&] { return h.released; }, 30000));
        EXPECT_EQ(h.beforeRelease.filter(QStringLiteral("DIAL 5551234")).size(), dials);
        ASSERT_TRUE(WaitUntil([&] { return reported(QStringLiteral("DIAL 5551234")) == dials + 1 &&
                                           AutoRetrieval == 0 && !form->Retrieving(); },
                              40000));
        EXPECT_EQ(form->LastRetrieval(), Form1::RetrievalOutcome::Received) << sim.reports().join(u'|').toStdString();
        AutoDialerWindow()->close();
    }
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
