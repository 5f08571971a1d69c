// Start-up, shut-down and the application's settings of the modem program,
// with settings and system databases written by the tests.
#include "AppPaths.h"
#include "SESIGNON.h"
#include "SimModem.h"
#include "SingleCopyLock.h"
#include "StatusLine.h"
#include "TOption.h"
#include "support/ModemAppTest.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using ModemAppTest::App;
using ModemAppTest::endedWith;

namespace {

const QString kApp = QStringLiteral("Application");
const QString kButtons = QStringLiteral("Button Assignments");

// Answers the sign-on window once it is shown: fills id and password and
// presses OK, or presses Cancel when id is empty.
void answerSignOn(const QString& id, const QString& password)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto* dlg = qobject_cast<SESIGNON*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll->stop();
        poll->deleteLater();
        if (id.isEmpty()) {
            dlg->findChild<QPushButton*>("Command1")->click();
            return;
        }
        dlg->findChild<QLineEdit*>("signonid")->setText(id);
        dlg->findChild<QLineEdit*>("password")->setText(password);
        dlg->findChild<QPushButton*>("ok")->click();
    });
    poll->start(10);
}

std::string rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

TEST_F(App, SecondCopyEndsWithoutAWindow)
{
    SingleCopyLock first(QStringLiteral("nmbrterm.lock"));
    ASSERT_EQ(first.Acquire(), SingleCopyLock::Acquired);
    // The refused start ends with its own status.
    EXPECT_EQ(COMMDESK1::Main(QString()), COMMDESK1::AnotherCopyRunning);
    EXPECT_EQ(form(), nullptr);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt, "STORMEYE Online session already active on your system.");
    EXPECT_EQ(boxes.asked()[0].style, 64);
    EXPECT_TRUE(boxes.asked()[0].title.trimmed().isEmpty());
    // Once the first copy is gone a copy may start.
    first.Release();
    writeDb(false);
    EXPECT_EQ(COMMDESK1::Main(QString()), -1);
    ASSERT_NE(form(), nullptr);
}

TEST_F(App, StartCentresWritesTheSettingsAndNamesTheCaption)
{
    writeDb(false);
    {
        ProfileFile f = ini();
        f.writeString(kApp, "Top", " 100");
        f.writeString(kApp, "Left", " 100");
        f.writeString(kApp, "Download Directory", "/elsewhere/");
        f.writeString(kApp, "Zmodem Options", " 3");
        f.writeString(kApp, "Auto ZModem", "True");
    }
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(QDir::currentPath() + "/", AppPaths::ProgramFolder());
    // Form_Load wrote the centred place before it was read back.
    const ProfileFile file = ini();
    EXPECT_NE(file.readString(kApp, "Top", "", 256), " 100");
    EXPECT_NE(file.readString(kApp, "Left", "", 256), " 100");
    const QRect screen = f->screen()->geometry();
    EXPECT_GT(f->x(), 0);
    EXPECT_LT(f->x(), screen.width() / 2);
    EXPECT_EQ(file.readString(kApp, "Download Directory", "", 256), home.path("temp/"));
    EXPECT_EQ(file.readString(kApp, "Upload Directory", "", 256), home.path("temp/"));
    EXPECT_EQ(COMMDESK1::DownloadDir, home.path("temp/"));
    EXPECT_EQ(COMMDESK1::UploadDir, home.path("temp/"));
    EXPECT_EQ(COMMDESK1::ZmodemOption, 0);
    EXPECT_EQ(file.readInt(kApp, "Zmodem Options", -1), 0);
    EXPECT_EQ(file.readString(kApp, "Auto ZModem", "", 256), "False");
    EXPECT_FALSE(comm()->AutoZmodem());
    EXPECT_TRUE(QDir(home.path("temp")).exists());
    // The caption: port number, ":" and the settings in capitals.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("STORMEYE ONLINE: COM%1:%2")
                                    .arg(comm()->CommPort())
                                    .arg(comm()->Settings().toUpper()));
    EXPECT_EQ(comm()->Tag(), "PortOne");
    EXPECT_EQ(COMMDESK1::UserName, "ADMIN");
    EXPECT_FALSE(f->Timer1()->isActive());
}

TEST_F(App, CentredWhateverTheStoredPlace)
{
    writeDb(false);
    for (const char* place : {" 100", " 30000"}) {
        SCOPED_TRACE(place);
        ini().writeString(kApp, "Top", place);
        ini().writeString(kApp, "Left", place);
        ASSERT_EQ(COMMDESK1::Main(QString()), -1);
        const QRect screen = form()->screen()->geometry();
        // Centred for the size the window had when it was loaded.
        EXPECT_EQ(ini().readInt(kApp, "Left", -1), form()->x() * 15);
        EXPECT_EQ(ini().readInt(kApp, "Top", -1), form()->y() * 15);
        EXPECT_GT(form()->x(), 0);
        EXPECT_LT(form()->x(), screen.width() / 2);
        COMMDESK1::Finish();
    }
}

struct SignOnCase {
    const char* name;
    const char* commandLine;
    bool dbSignon;
    const char* id;        // typed at the sign-on; "" presses Cancel; nullptr: no sign-on expected
    const char* password;
    int result;            // of Main
    const char* user;      // UserName afterwards
    const char* startUser;
    const char* startMode;
    const char* lastBox;   // the last message box, "" for none
    bool unattended;
};

class SignOnBranches : public App, public ::testing::WithParamInterface<SignOnCase> {};

TEST_P(SignOnBranches, Decide)
{
    const SignOnCase& c = GetParam();
    const QString key = QStringLiteral("k3y!Z");
    ini().writeString(SESIGNON::KeySection, SESIGNON::KeyName, key);
    QString pw = "pw";
    SESIGNON::encrypt(pw, key);
    writeDb(c.dbSignon, {{"carol", pw, true}, {"bob", pw, false}});
    if (c.id)
        answerSignOn(QString::fromLatin1(c.id), QString::fromLatin1(c.password));
    bool signOnShown = false;
    auto* watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, watch, [&] {
        if (qobject_cast<SESIGNON*>(QApplication::activeModalWidget()))
            signOnShown = true;
    });
    watch->start(5);
    const int r = COMMDESK1::Main(QString::fromLatin1(c.commandLine));
    delete watch;
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(signOnShown, c.id != nullptr);
    EXPECT_EQ(COMMDESK1::UserName, c.user);
    EXPECT_EQ(COMMDESK1::StartUser, c.startUser);
    EXPECT_EQ(COMMDESK1::StartMode, c.startMode);
    EXPECT_EQ(ended(), r != -1);
    EXPECT_EQ(boxes.lastPrompt(), c.lastBox);
    if (QString(c.lastBox).startsWith("Update")) {
        EXPECT_EQ(boxes.asked().last().title, "Invalid User");
        EXPECT_EQ(boxes.asked().last().style, 64);
    }
    EXPECT_EQ(COMMDESK1::DataZipName, c.unattended ? "NMBR.ZIP" : "");
    if (r == -1) {
        EXPECT_EQ(form()->Timer1()->isActive(), c.unattended);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Main, SignOnBranches,
    ::testing::Values(
        SignOnCase{"NoCommandLineNoSignOn", "", false, nullptr, "", -1, "ADMIN", "", "", "", false},
        SignOnCase{"UserNoSignOn", "bob", false, nullptr, "", -1, "bob", "bob", "", "", false},
        SignOnCase{"UserWithSignOn", "bob", true, "carol", "pw", -1, "carol", "bob", "", "", false},
        SignOnCase{"NoCommandLineSignOn", "", true, "carol", "pw", -1, "carol", "", "", "", false},
        SignOnCase{"Cancelled", "", true, "", "", 1, "", "", "", "", false},
        SignOnCase{"NoUpdateRight", "", true, "bob", "pw", 1, "bob", "", "",
                   "Update privledges required to use STORMEYE Online", false},
        SignOnCase{"AutoSkipsTheSignOn", "bob,auto", true, nullptr, "", -1, "bob", "bob", "auto", "", true},
        SignOnCase{"FurtherCommasAreNotAuto", "bob,auto,x", false, nullptr, "", -1, "bob", "bob", "auto,x", "",
                   false},
        SignOnCase{"BlankIsKept", "bob, auto", true, "carol", "pw", -1, "carol", "bob", " auto", "", false},
        SignOnCase{"CaseCounts", "bob,Auto", false, nullptr, "", -1, "bob", "bob", "Auto", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An unattended run reads nothing from the system database: it starts
// without one, and its timer ends the program.
TEST_F(App, UnattendedRunNeedsNoDatabaseAndEndsFromItsTimer)
{
    ASSERT_FALSE(QFile::exists(home.path("database/systemdb.mdb")));
    ASSERT_EQ(COMMDESK1::Main("bob,auto"), -1);
    EXPECT_TRUE(boxes.asked().isEmpty());
    EXPECT_EQ(form()->Timer1()->interval(), 1000);
    EXPECT_TRUE(WaitUntil([&] { return ended(); }, 10000));
    // The retrieval found no account set up: its box, then the end with
    // that outcome.
    EXPECT_EQ(boxes.lastPrompt(), "Please SETUP your phone number, account ID and password before proceeding.");
    EXPECT_EQ(endedWith(), 1);
}

// An unattended run has nobody to answer the first set-up's dialogs: with
// the port, terminal or modem settings missing it ends as not set up.
struct MissingSetting {
    const char* section;
    const char* key;
};

class UnattendedWithout : public App, public ::testing::WithParamInterface<MissingSetting> {};

TEST_P(UnattendedWithout, EndsAsNotSetUpWithoutADialog)
{
    ASSERT_TRUE(ini().deleteKey(GetParam().section, GetParam().key));
    // A dialog that comes up anyway is recorded and closed, so that the
    // test ends.
    bool dialogShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            dialogShown = true;
            w->close();
        }
    });
    watch.start(50);
    EXPECT_EQ(COMMDESK1::Main("bob,auto"), int(Form1::RetrievalOutcome::NotSetUp));
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(ended());
    EXPECT_EQ(endedWith(), int(Form1::RetrievalOutcome::NotSetUp));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), "STORMEYE Online is not set up yet: the port, terminal or modem settings are "
                                  "missing. Start nmbrterm once without \",auto\" to set them up.");
    EXPECT_EQ(boxes.asked()[0].title, "Error");
    EXPECT_FALSE(form()->Timer1()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Settings, UnattendedWithout,
                         ::testing::Values(MissingSetting{"Port_PortOne", "Settings"},
                                           MissingSetting{"Terminal_PortOne", "Emulation"},
                                           MissingSetting{"Modem_PortOne", "ModemNumber"}),
                         [](const auto& info) { return std::string(info.param.section); });

// Without a readable system database nobody is let in.
TEST_F(App, MissingDatabaseEndsTheProgram)
{
    EXPECT_EQ(COMMDESK1::Main("bob"), 1);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(boxes.lastPrompt().startsWith("The system database cannot be read")) << boxes.lastPrompt().toStdString();
}

TEST_F(App, ButtonAssignmentsRoundTrip)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    f->Btn(0)->setText("Weather");
    f->setBtnTag(0, "GO WEATHER\r\n");
    f->Btn(1)->setText("Two");
    f->setBtnTag(1, "A\r\nB");
    f->Btn(9)->setText("Last");
    f->setBtnTag(9, "plain");
    f->Btn(2)->setText("Empty");   // no text: no key
    COMMDESK1::SaveAppSettings();
    EXPECT_EQ(COMMDESK1::CrLfPosition, "0");   // "plain" was examined last
    const ProfileFile file = ini();
    EXPECT_EQ(file.keys(kButtons), (QStringList{"1 - Weather", "2 - Two", "10 - Last"}));
    EXPECT_EQ(file.readString(kButtons, "1 - Weather", "", 256), "GO WEATHER~");
    EXPECT_EQ(file.readString(kButtons, "2 - Two", "", 256), "A~");
    EXPECT_EQ(file.readString(kButtons, "10 - Last", "", 256), "plain");

    for (int i = 0; i < 10; ++i) {
        f->Btn(i)->setText(QString());
        f->setBtnTag(i, QString());
    }
    COMMDESK1::LoadAppSettings();
    EXPECT_EQ(f->Btn(0)->text(), "Weather");
    EXPECT_EQ(f->BtnTag(0), "GO WEATHER\r\n");
    EXPECT_EQ(f->BtnTag(1), "A\r\n");   // the B is lost
    EXPECT_EQ(f->Btn(9)->text(), "Last");
    EXPECT_EQ(f->BtnTag(9), "plain");
    EXPECT_EQ(f->BtnTag(2), "");
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(f->Btn(i)->isVisible());
    EXPECT_TRUE(f->Btn(0)->font().bold());
    EXPECT_DOUBLE_EQ(f->Btn(0)->font().pointSizeF(), 8.25);
}

// A write the settings file refuses is reported; the others are made.
TEST_F(App, ARefusedWriteOfTheSettingsIsReported)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    const int before = int(boxes.asked().size());
    f->Btn(0)->setText("One");
    f->setBtnTag(0, "1");
    f->Btn(1)->setText("a=b");  // not through the editor, which refuses it
    f->setBtnTag(1, "2");
    COMMDESK1::SaveAppSettings();
    ASSERT_EQ(int(boxes.asked().size()), before + 1);
    const MsgBox::Request& box = boxes.asked().last();
    EXPECT_EQ(box.style, 48);
    EXPECT_EQ(box.prompt, "The settings could not all be saved:\nCannot write key \"2 - a=b\" of section \"Button "
                          "Assignments\" to " + COMMCTRL::IniPath() + ": \"=\" in the key")
        << box.prompt.toStdString();
    EXPECT_EQ(ini().readString(kButtons, "1 - One", "", 256), "1");
}

TEST_F(App, ButtonKeysAreOnlyAddedAndTheLaterWins)
{
    writeDb(false);
    {
        ProfileFile f = ini();
        f.writeString(kButtons, "1 - Old", "old text");
        f.writeString(kButtons, "no dash here", "x");
        f.writeString(kButtons, "11 - Eleven", "x");
        f.writeString(kButtons, "0 - Zero", "x");
        f.writeString(kButtons, "3 -   Blanks", "three~");
        f.writeString(kButtons, "1 - New", "new text");
    }
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    EXPECT_EQ(f->Btn(0)->text(), "New");
    EXPECT_EQ(f->BtnTag(0), "new text");
    EXPECT_EQ(f->Btn(2)->text(), "Blanks");
    EXPECT_EQ(f->BtnTag(2), "three\r\n");
    EXPECT_EQ(f->BtnTag(1), "");
    // Saving adds the key of the caption in use; the old one stays.
    COMMDESK1::SaveAppSettings();
    EXPECT_EQ(ini().keys(kButtons).count("1 - Old"), 1);
    EXPECT_EQ(ini().readString(kButtons, "1 - New", "", 256), "new text");
}

// The list of key names is read into 256 characters: names past the cut are not read.
TEST_F(App, ButtonKeyListIsCutAtItsBuffer)
{
    writeDb(false);
    const QString pad(60, QLatin1Char('x'));
    {
        ProfileFile f = ini();
        for (int n = 1; n <= 5; ++n)   // 5 names of 65 characters: 325 with their NULs
            f.writeString(kButtons, QStringLiteral("%1 - %2").arg(n).arg(pad), QStringLiteral("t%1").arg(n));
    }
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(f->BtnTag(n - 1), QStringLiteral("t%1").arg(n));
    // The fourth name is cut short: its caption is the part that fits, its
    // text is not found; the fifth is not read at all.
    EXPECT_EQ(f->Btn(3)->text(), pad.left(254 - 3 * 65 - 4));
    EXPECT_EQ(f->BtnTag(3), "");
    EXPECT_EQ(f->Btn(4)->text(), "");
}

struct AutoZCase { const char* stored; bool on; };
class AutoZModemSetting : public App, public ::testing::WithParamInterface<AutoZCase> {};

TEST_P(AutoZModemSetting, ReadFromFourCharacters)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    ini().writeString(kApp, "Auto ZModem", GetParam().stored);
    COMMDESK1::LoadAppSettings();
    EXPECT_EQ(comm()->AutoZmodem(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Main, AutoZModemSetting,
                         ::testing::Values(AutoZCase{"True", true}, AutoZCase{"-1", true},
                                           AutoZCase{"False", false}, AutoZCase{"true", false},
                                           AutoZCase{"Truely", true}, AutoZCase{"1", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Folders read from the settings keep their case (names on Linux are
// case-sensitive) and get their separator.
TEST_F(App, TransferFoldersKeepTheirCase)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    const QString mixed = home.path("Mixed/DownLoads");
    ini().writeString(kApp, "Download Directory", mixed);
    ini().writeString(kApp, "Upload Directory", home.path("Up/"));
    ini().writeString(kApp, "Zmodem Options", " 2");
    ini().writeString(kApp, "Transfer Options", " 1");
    COMMDESK1::LoadAppSettings();
    EXPECT_EQ(COMMDESK1::DownloadDir, mixed + "/");
    EXPECT_EQ(COMMDESK1::UploadDir, home.path("Up/"));
    EXPECT_EQ(COMMDESK1::ZmodemOption, 2);
    EXPECT_EQ(COMMDESK1::TransferOption, 1);
}

// File-exists policies no option stands for (a settings file edited by
// hand) count as missing: the transfer options show the first choice of
// each, and that is what Enter keeps, instead of no choice shown while
// every download overwrote the file it found.
TEST_F(App, TransferPoliciesNoOptionHasCountAsMissing)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    const std::pair<const char*, const char*> cases[] = {{" 4", " 3"}, {" 99", " 7"}, {"70000", "40000"}};
    for (const auto& [zmodem, other] : cases) {
        SCOPED_TRACE(zmodem);
        ini().writeString(kApp, "Zmodem Options", zmodem);
        ini().writeString(kApp, "Transfer Options", other);
        COMMDESK1::LoadAppSettings();
        EXPECT_EQ(COMMDESK1::ZmodemOption, 0);
        EXPECT_EQ(COMMDESK1::TransferOption, 0);

        TOption* w = TOption::Instance();
        bool shown = false;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            if (QApplication::activeModalWidget() != w)
                return;
            poll->stop();
            poll->deleteLater();
            shown = true;
            EXPECT_TRUE(w->findChild<QRadioButton*>("Option1_0")->isChecked());
            EXPECT_TRUE(w->findChild<QRadioButton*>("Option2_0")->isChecked());
            QWidget* focus = w->focusWidget();
            QTest::keyClick(focus ? focus : w, Qt::Key_Return);
            if (w->isVisible()) {
                ADD_FAILURE() << "Enter did not close the window";
                w->reject();
            }
        });
        poll->start(5);
        w->exec();
        EXPECT_TRUE(shown);
        EXPECT_EQ(COMMDESK1::ZmodemOption, 0);
        EXPECT_EQ(COMMDESK1::TransferOption, 0);
    }
    // The options themselves are read as they stand.
    ini().writeString(kApp, "Zmodem Options", " 3");
    ini().writeString(kApp, "Transfer Options", " 2");
    COMMDESK1::LoadAppSettings();
    EXPECT_EQ(COMMDESK1::ZmodemOption, 3);
    EXPECT_EQ(COMMDESK1::TransferOption, 2);
}

// A program folder deep in the file system: the transfer folders are its
// temp folder whole, however long the path, so received archives land
// where the retrieval looks for them, and no folder is made elsewhere.
TEST_F(App, TransferFoldersOfALongProgramFolderAreNotCut)
{
    QString deep = home.home();
    for (int level = 1; level <= 4; ++level)
        deep += QStringLiteral("Dossier %1 ").arg(level) + QString(90, QChar(0xE9)) + QLatin1Char('/');
    for (const char* sub : {"data", "temp", "database"})
        ASSERT_TRUE(QDir().mkpath(deep + QLatin1String(sub)));
    ASSERT_GT(deep.size(), 300);
    qputenv("STORMEYE_HOME", QFile::encodeName(deep));  // TempHome puts the old value back
    ASSERT_EQ(AppPaths::ProgramFolder(), deep);
    writeDb(false);
    ASSERT_TRUE(QFile::copy(home.path("database/systemdb.mdb"), deep + "database/systemdb.mdb"));
    const auto folders = [&] {
        QStringList all;
        QDirIterator it(home.home(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        all.sort();
        return all;
    };
    const QStringList before = folders();
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    EXPECT_EQ(COMMDESK1::DownloadDir.toStdString(), (deep + "temp/").toStdString());
    EXPECT_EQ(COMMDESK1::UploadDir.toStdString(), (deep + "temp/").toStdString());
    for (const MsgBox::Request& box : boxes.asked())
        ADD_FAILURE() << "box: " << box.prompt.toStdString();
    EXPECT_EQ(folders().join('\n').toStdString(), before.join('\n').toStdString());
}

struct TokenCase {
    const char* text;
    const char* delimiter;
    short start;
    const char* token;
    short next;
};
class GetTokenCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(GetTokenCases, Field)
{
    const TokenCase& c = GetParam();
    QString text = QString::fromLatin1(c.text);
    QString delimiter = QString::fromLatin1(c.delimiter);
    std::int16_t position = c.start;
    EXPECT_EQ(COMMDESK1::GetToken(position, text, delimiter), c.token);
    EXPECT_EQ(position, c.next);
}

INSTANTIATE_TEST_SUITE_P(COMMDESK1, GetTokenCases,
                         ::testing::Values(TokenCase{"a,b", ",", 0, "a", 3}, TokenCase{"a,b", ",", 3, "b", 0},
                                           TokenCase{"", ",", 0, "", 0}, TokenCase{"  x ,y", ",", 1, "x ", 6},
                                           TokenCase{"a,", ",", 1, "a", 0}, TokenCase{"a,,b", ",", 3, "", 4},
                                           TokenCase{"abc", ",", -5, "abc", 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(GetTokenNul, WalksAKeyList)
{
    QString list = QStringLiteral("1 - A") + QChar(0) + QStringLiteral("2 - B") + QChar(0);
    QString nul(QChar(0));
    std::int16_t position = 0;
    QStringList seen;
    do
        seen << COMMDESK1::GetToken(position, list, nul);
    while (position != 0);
    EXPECT_EQ(seen, (QStringList{"1 - A", "2 - B"}));
}

TEST_F(App, WindowFitsTheTerminal)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    comm()->setRows(24);
    comm()->setColumns(80);
    COMMDESK1::SizeMainWindow();
    EXPECT_NE(comm()->AutoSize(), 0);
    EXPECT_EQ(comm()->geometry().top(), 0);
    EXPECT_EQ(comm()->geometry().bottom() + 1, f->Status()->geometry().top());
    EXPECT_EQ(f->Status()->geometry().bottom() + 1, f->BBar()->geometry().top());
    EXPECT_EQ(f->BBar()->geometry().bottom() + 1, f->centralWidget()->height());
    // The window fits the terminal, but never cuts the command buttons off.
    EXPECT_EQ(f->centralWidget()->width(), std::max(comm()->width(), (7830 + 1965) / 15));
    EXPECT_GE(f->centralWidget()->width(), f->findChild<QPushButton*>("Command5")->geometry().right() + 1);
    comm()->setColumns(132);
    COMMDESK1::SizeMainWindow();
    EXPECT_EQ(comm()->width(), f->centralWidget()->width());
    // Macro buttons: five columns across the bar.
    const int c = f->BBar()->width() / 5;
    EXPECT_EQ(f->Btn(3)->geometry(), QRect(3 * c, f->Btn(0)->y(), c, f->Btn(3)->height()));
    EXPECT_EQ(f->Btn(8)->x(), 3 * c);
    EXPECT_EQ(f->Btn(8)->y(), f->Btn(5)->y());
}

TEST_F(App, TerminalWiderThanTheScreenIsCut)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    const QRect screen = f->screen()->geometry();
    comm()->setColumns(400);
    comm()->setRows(200);
    COMMDESK1::SizeMainWindow();
    EXPECT_EQ(comm()->AutoSize(), 0);
    const int frameW = f->frameGeometry().width() - f->centralWidget()->width();
    const int frameH = f->frameGeometry().height() - f->centralWidget()->height();
    EXPECT_EQ(comm()->width(), screen.width() - frameW);
    EXPECT_EQ(f->frameGeometry().width(), screen.width());
    EXPECT_EQ(comm()->height(), screen.height() - frameH - f->Status()->height() - f->BBar()->height());
    EXPECT_EQ(f->frameGeometry().height(), screen.height());
}

// A terminal larger than the screen (200 x 80): the window is placed after
// it was sized, so all of it, the status line and the buttons included, is
// on the screen.
TEST_F(App, LargeTerminalStartsWithTheWholeWindowOnTheScreen)
{
    writeDb(false);
    ini().writeString("Terminal_PortOne", "Rows", " 80");
    ini().writeString("Terminal_PortOne", "Columns", " 200");
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    ASSERT_EQ(comm()->Rows(), 80);
    ASSERT_EQ(comm()->Columns(), 200);
    const QRect screen = f->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(f->frameGeometry())) << rectText(f->frameGeometry());
    for (const char* name : {"Status", "Command1", "Command2", "Command3", "hangu", "Command5"}) {
        auto* w = f->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(screen.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
            << name << " at " << rectText(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    }
    EXPECT_EQ(comm()->geometry().bottom() + 1, f->Status()->geometry().top());
}

// Shrunk as far as it goes, the window keeps the command buttons whole and
// the status line and the bar below a row of the terminal.
TEST_F(App, ShrunkWindowKeepsTheBarsButtonsWhole)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    Form1* f = form();
    const int rowHeight = comm()->height() / comm()->Rows();
    f->resize(40, 40);
    ASSERT_TRUE(WaitUntil([&] { return f->size() == f->minimumSize(); }, 5000))
        << f->width() << "x" << f->height();
    QWidget* client = f->centralWidget();
    EXPECT_GE(client->width(), f->findChild<QPushButton*>("Command5")->geometry().right() + 1);
    EXPECT_EQ(f->BBar()->geometry().bottom() + 1, client->height());
    EXPECT_EQ(f->Status()->geometry().bottom() + 1, f->BBar()->geometry().top());
    EXPECT_GE(f->Status()->geometry().top(), rowHeight);
}

TEST_F(App, ClosingSavesTheSettingsAndEnds)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    COMMDESK1::ZmodemOption = 3;
    comm()->setAutoZmodem(true);
    form()->Btn(4)->setText("Five");
    form()->setBtnTag(4, "5");
    const QString capture = home.path("cap.txt");
    ASSERT_TRUE(comm()->setCaptureFilename(capture)) << comm()->LastError().toStdString();
    form()->close();
    EXPECT_TRUE(ended());
    EXPECT_EQ(endedWith(), 0);
    EXPECT_TRUE(comm()->CaptureFilename().isEmpty());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), "Capture File Closed");
    EXPECT_EQ(boxes.asked()[0].style, 0);
    EXPECT_EQ(ini().readInt(kApp, "Zmodem Options", -1), 3);
    EXPECT_EQ(ini().readString(kApp, "Auto ZModem", "", 256), "True");
    EXPECT_EQ(ini().readString(kButtons, "5 - Five", "", 256), "5");
}

TEST_F(App, ClosingWithoutCaptureShowsNoBox)
{
    writeDb(false);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    form()->close();
    EXPECT_TRUE(ended());
    EXPECT_TRUE(boxes.asked().isEmpty());
}

// Against the simulated modem: the port opens and the modem gets the first
// command of its initialisation string before the window takes input.
TEST_F(App, StartOpensThePortAndInitialisesTheModem)
{
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "the modem-line library is not preloaded";
    SimModem sim;
    ASSERT_TRUE(sim.start());
    qputenv("STORMEYE_COM1", sim.device().toLocal8Bit());
    useModem("Generic 2400 Baud Modem");
    writeDb(false);
    bool disabledDuringInit = false;
    auto* watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, watch, [&] {
        if (form() && form()->isVisible() && !form()->isEnabled())
            disabledDuringInit = true;
    });
    watch->start(1);
    ASSERT_EQ(COMMDESK1::Main(QString()), -1);
    delete watch;
    EXPECT_TRUE(sim.waitReport("CMD ATZ"));
    EXPECT_TRUE(comm()->PortOpen());
    EXPECT_TRUE(form()->isEnabled());
    EXPECT_TRUE(disabledDuringInit);
    EXPECT_EQ(form()->Status()->shownText(), " Online: Generic 2400 Baud Modem");
    EXPECT_EQ(form()->windowTitle(), "STORMEYE ONLINE: COM1:2400,N,8,1");
    // The terminal got its stored settings before the window was sized.
    EXPECT_EQ(comm()->Emulation(), 2);
    EXPECT_EQ(comm()->AutoProcess(), 3);
    EXPECT_EQ(comm()->Columns(), 80);
    EXPECT_EQ(form()->centralWidget()->width(), std::max(comm()->width(), (7830 + 1965) / 15));
    // Closing the window closes the port.
    form()->close();
    EXPECT_FALSE(comm()->PortOpen());
    EXPECT_TRUE(sim.waitReport("DTR 0"));
}
