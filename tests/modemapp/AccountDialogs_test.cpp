// The account dialogs: the account file's fields kept and changed, the
// login script written from its template in each dialog's form, Cancel,
// values that cannot be stored, and the files kept for the owner only.
#include "AccountDialogs.h"
#include "AccountFiles.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/stat.h>

using TestFiles::readFile;

namespace {

const QByteArray kTemplate = "TIMEOUT 30\r\n*PHONE\r\nWAITFOR \"Account: \"\r\n*SERNO\r\n*PWORD and more\r\n"
                             "*phone\r\n*FILE\r\n*PHONEX\r\nEND\r\n";

class AccountDialogs : public ::testing::Test {
protected:
    void SetUp() override { home.writeFile(QStringLiteral("data/dummy.scr"), kTemplate); }
    QByteArray account() const { return readFile(home.path(QStringLiteral("data/nmbr.inf"))); }
    QByteArray script() const { return readFile(home.path(QStringLiteral("data/nmbr.scr"))); }
    void setAccount(const QByteArray& line) { home.writeFile(QStringLiteral("data/nmbr.inf"), line); }

    // Shows phonenum, types the number and presses the button.
    void phone(const QString& number, const char* button = "ok")
    {
        phonenum d;
        d.show();
        d.findChild<QLineEdit*>(QStringLiteral("newphone"))->setText(number);
        d.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }
    bool user(const QString& id, const QString& pw, const char* button = "ok")
    {
        userpass d;
        d.show();
        auto* uid = d.findChild<QLineEdit*>(QStringLiteral("uid"));
        auto* pwBox = d.findChild<QLineEdit*>(QStringLiteral("pw"));
        EXPECT_TRUE(uid->text().isEmpty());    // the stored values are never shown
        EXPECT_TRUE(pwBox->text().isEmpty());
        uid->setText(id);
        pwBox->setText(pw);
        d.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        return d.isVisible();
    }
    TempHome home;
    BoxAnswers boxes;
};

TEST_F(AccountDialogs, PhoneNumberChangesOnlyItsFieldAndWritesTheDialForm)
{
    setAccount("\"5550000\",\"1234\",\"pw\"\r\n");
    {
        phonenum d;
        d.show();
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("newphone"))->text(), QStringLiteral("5550000"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Enter Phone Number"));
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("Label1"))->text().startsWith(QStringLiteral(
            "Enter the supplied Nimbrel Phone number exactly as it would dial out of your system.  Use a comma to "
            "force a delay.")));
    }
    phone(QStringLiteral("9,5551234"));
    EXPECT_EQ(account(), QByteArray("\"9,5551234\",\"1234\",\"pw\"\r\n"));
    EXPECT_EQ(script(), QByteArray("TIMEOUT 30\r\nDIAL \"9,5551234\", 20\r\nWAITFOR \"Account: \"\r\nSEND \"1234\"\r\n"
                                   "SEND \"pw\"\r\n*phone\r\n*FILE\r\nDIAL \"9,5551234\", 20\r\nEND\r\n"));
    // An empty number is stored empty.
    phone(QString());
    EXPECT_EQ(account(), QByteArray("\"\",\"1234\",\"pw\"\r\n"));
    EXPECT_TRUE(script().contains("DIAL \"\", 20\r\n"));
}

TEST_F(AccountDialogs, UserIdKeepsWhatIsLeftEmptyAndWritesTheAtdtForm)
{
    setAccount("\"5551234\",\"old\",\"oldpw\"\r\n");
    user(QString(), QString());
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"old\",\"oldpw\"\r\n"));
    EXPECT_TRUE(script().contains("\r\nSEND \"atdt5551234\"\r\n")) << script().constData();
    EXPECT_TRUE(script().contains("SEND \"old\"\r\nSEND \"oldpw\"\r\n"));
    user(QStringLiteral("new"), QString());
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"new\",\"oldpw\"\r\n"));
    user(QString(), QStringLiteral("newpw"));
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"new\",\"newpw\"\r\n"));
    // Phone number first, user id last: the SEND form wins.
    phone(QStringLiteral("5559999"));
    user(QString(), QString());
    EXPECT_TRUE(script().contains("SEND \"atdt5559999\"")) << script().constData();
    EXPECT_FALSE(script().contains("DIAL "));
}

TEST_F(AccountDialogs, PasswordBoxShowsStars)
{
    userpass d;
    auto* pw = d.findChild<QLineEdit*>(QStringLiteral("pw"));
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pw), QChar(u'*').unicode());
}

TEST_F(AccountDialogs, CancelWritesNothing)
{
    phone(QStringLiteral("5551234"), "command3d1");
    EXPECT_FALSE(user(QStringLiteral("a"), QStringLiteral("b"), "command3d1"));
    EXPECT_EQ(account(), QByteArray("<missing>"));
    EXPECT_EQ(script(), QByteArray("<missing>"));
}

TEST_F(AccountDialogs, ValuesThatCannotBeQuotedAreRefused)
{
    setAccount("\"5551234\",\"id\",\"pw\"\r\n");
    for (const QString& bad : {QStringLiteral("a\"b"), QStringLiteral("a^Mb"), QStringLiteral("it's"),
                               QStringLiteral("a\nb")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(user(QStringLiteral("id2"), bad));  // the dialog stays open
        EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("PASSWORD"))) << boxes.lastPrompt().toStdString();
        EXPECT_TRUE(user(bad, QString()));
        EXPECT_EQ(account(), QByteArray("\"5551234\",\"id\",\"pw\"\r\n"));
    }
    phonenum d;
    d.show();
    d.findChild<QLineEdit*>(QStringLiteral("newphone"))->setText(QStringLiteral("555\"1"));
    d.findChild<QPushButton*>(QStringLiteral("ok"))->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("phone number")));
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"id\",\"pw\"\r\n"));
}

// The files keep one byte a character (Latin-1): a character beyond it
// would be stored as "?", so it is refused with the character named.
TEST_F(AccountDialogs, CharactersBeyondTheCodePageAreRefused)
{
    setAccount("\"5551234\",\"id\",\"pw\"\r\n");
    phonenum d;
    d.show();
    d.findChild<QLineEdit*>(QStringLiteral("newphone"))->setText(QStringLiteral("5551234\u20AC\u00FC"));
    d.findChild<QPushButton*>(QStringLiteral("ok"))->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("The phone number cannot hold the character \"\u20AC\": the account "
                                                 "file and the login script keep only the characters of the Latin-1 "
                                                 "code page.  Please type it again."));
    for (const QString& bad : {QStringLiteral("p\u00E4ss\u20AC"), QStringLiteral("\u0416"),
                               QStringLiteral("a\U0001F600")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(user(QString(), bad));
        EXPECT_TRUE(boxes.lastPrompt().startsWith(QStringLiteral("The PASSWORD cannot hold the character")));
        EXPECT_TRUE(user(bad, QString()));
        EXPECT_TRUE(boxes.lastPrompt().startsWith(QStringLiteral("The USER ID cannot hold the character")));
    }
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("\"\U0001F600\"")));  // the whole character
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"id\",\"pw\"\r\n"));
    // Latin-1 letters are kept as they are.
    EXPECT_FALSE(user(QStringLiteral("J\u00FCrgen"), QStringLiteral("p\u00E4ss")));
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"J\xFCrgen\",\"p\xE4ss\"\r\n"));
    EXPECT_TRUE(script().contains("SEND \"p\xE4ss\"\r\n"));
}

// mkaccount refuses the same values with a non-zero status and writes
// nothing.
TEST_F(AccountDialogs, MkaccountRefusesCharactersBeyondTheCodePage)
{
    struct Case {
        const char* input;  // UTF-8, as typed
        int status;
        const char* account;
    };
    const Case cases[] = {
        {"5551234\nDEMO\np\xC3\xA4ss\xE2\x82\xAC\n", 2, "<missing>"},
        {"5551234\xE2\x82\xAC\xC3\xBC\nDEMO\npw\n", 2, "<missing>"},
        {"5551234\nDEMO\np\xE4ss\n", 2, "<missing>"},  // not UTF-8
        {"5551234\nDEMO\np\xC3\xA4ss\n", 0, "\"5551234\",\"DEMO\",\"p\xE4ss\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        QFile::remove(home.path(QStringLiteral("data/nmbr.inf")));
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(BinDir() + QStringLiteral("/mkaccount"), QStringList());
        ASSERT_TRUE(p.waitForStarted(10000));
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.status) << p.readAllStandardError().toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(p.readAllStandardError().contains("cannot hold the character"));
        }
        EXPECT_EQ(account(), QByteArray(c.account));
    }
}

// The account file is one line: a last quoted field that is not closed
// ends with the line, without its line end.
TEST_F(AccountDialogs, AnUnclosedLastFieldEndsWithTheLine)
{
    for (const QByteArray& line : {QByteArray("\"5551234\",\"1234\",\"secret\r\n"),
                                   QByteArray("\"5551234\",\"1234\",\"secret\n"),
                                   QByteArray("\"5551234\",\"1234\",\"secret"),
                                   QByteArray("\"5551234\",\"1234\",\"secret\r\n\"ignored\"\r\n")}) {
        SCOPED_TRACE(line.toStdString());
        setAccount(line);
        AccountFiles::Account a;
        QString error;
        ASSERT_TRUE(AccountFiles::ReadAccount(&a, &error));
        EXPECT_EQ(a.phone, QStringLiteral("5551234"));
        EXPECT_EQ(a.id, QStringLiteral("1234"));
        EXPECT_EQ(a.password, QStringLiteral("secret"));
        // Confirming a dialog writes the line back closed.
        phone(QStringLiteral("5559999"));
        EXPECT_EQ(account(), QByteArray("\"5559999\",\"1234\",\"secret\"\r\n"));
        EXPECT_TRUE(script().contains("SEND \"secret\"\r\n")) << script().constData();
    }
}

TEST_F(AccountDialogs, FilesHoldingThePasswordAreTheOwnersOnly)
{
    user(QStringLiteral("id"), QStringLiteral("secret"));
    for (const char* name : {"data/nmbr.inf", "data/nmbr.scr"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(home.path(QString::fromLatin1(name))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(AccountDialogs, NamesMatchWithoutRegardToCase)
{
    QFile::remove(home.path(QStringLiteral("data/dummy.scr")));
    home.writeFile(QStringLiteral("data/DUMMY.SCR"), "*SERNO\r\n");
    home.writeFile(QStringLiteral("data/NMBR.scr"), "old");
    home.writeFile(QStringLiteral("data/NMBR.INF"), "\"1\",\"2\",\"3\"\r\n");
    user(QStringLiteral("x"), QString());
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/NMBR.INF"))), QByteArray("\"1\",\"x\",\"3\"\r\n"));
    EXPECT_EQ(readFile(home.path(QStringLiteral("data/NMBR.scr"))), QByteArray("SEND \"x\"\r\n"));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("data/nmbr.scr"))));
}

TEST_F(AccountDialogs, MissingTemplateIsReportedAndTheAccountStillKept)
{
    QFile::remove(home.path(QStringLiteral("data/dummy.scr")));
    phone(QStringLiteral("5551234"));
    EXPECT_EQ(account(), QByteArray("\"5551234\",\"\",\"\"\r\n"));
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("dummy.scr"))) << boxes.lastPrompt().toStdString();
}

}  // namespace

// An account file that is there but cannot be read (another user's, left
// by a run under another account; here a folder of that name, which root
// cannot read either): OK says so and writes nothing, so the login script
// does not lose the account id and password it holds, nor the file the
// number.
TEST_F(AccountDialogs, AnAccountFileThatCannotBeReadIsLeftAsItIs)
{
    setAccount("\"5550000\",\"1234\",\"pw\"\r\n");
    phone(QStringLiteral("5550000"));
    const QByteArray before = script();
    ASSERT_TRUE(before.contains("SEND \"1234\""));
    const QString path = home.path(QStringLiteral("data/nmbr.inf"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));

    struct Case { const char* name; std::function<QDialog*()> make; const char* box; const char* text; };
    const Case cases[] = {
        {"phone", [] { return new phonenum; }, "newphone", "5551234"},
        {"user id", [] { return new userpass; }, "uid", "NEWID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype asked = boxes.asked().size();
        std::unique_ptr<QDialog> d(c.make());
        d->show();
        auto* box = d->findChild<QLineEdit*>(QString::fromLatin1(c.box));
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.text));
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok"));
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        ASSERT_EQ(boxes.asked().size(), asked + 1);
        EXPECT_TRUE(boxes.lastPrompt().contains("could not be read")) << boxes.lastPrompt().toStdString();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(script(), before);
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
}
