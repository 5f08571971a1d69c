// The local sign-on window against generated system databases, its error
// box, and the password scramble.
#include "COMMCTRL.h"
#include "COMMDESK1.h"
#include "JetWriter.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "SESIGNON.h"
#include "TestEnv.h"
#include "db/AnsiText.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("q7#Z\xE9");  // 5 characters, one above ASCII

QString Scrambled(const QString& plain)
{
    QString s = plain;
    SESIGNON::encrypt(s, kKey);
    return s;
}

struct Box {
    QString prompt;
    QString title;
    int style;
};

class SignOn : public ::testing::TestWithParam<JetWriter::Version> {
protected:
    void SetUp() override
    {
        COMMDESK1::UserName.clear();
        COMMDESK1::SignOnCancelled = 0;
        COMMDESK1::UpdatePrivilege = 0;
        setKey(kKey);
        JetWriter::SystemDb db;
        db.signon = true;
        db.users = {{"ADMIN", Scrambled("Secret1"), true},
                    {"bob", Scrambled("bobpw"), false},
                    {"carol", Scrambled("carolpw"), true},
                    {"nopass", QVariant(), true},
                    // A password whose scrambled form has a 0 byte and codes above 127.
                    {"dora", Scrambled(QString::fromLatin1("q\xE4\xFF" "7z")), true}};
        writeDb(db);
    }

    void setKey(const QString& key)
    {
        ProfileFile(COMMCTRL::IniPath()).writeString(SESIGNON::KeySection, SESIGNON::KeyName, key);
    }

    void writeDb(const JetWriter::SystemDb& db)
    {
        QString error;
        ASSERT_TRUE(JetWriter::WriteSystemDb(home.path("database/systemdb.mdb"), GetParam(), db, &error))
            << error.toStdString();
    }

    QLineEdit* id() { return dlg->findChild<QLineEdit*>("signonid"); }
    QLineEdit* pw() { return dlg->findChild<QLineEdit*>("password"); }
    void press(const QString& user, const QString& password)
    {
        id()->setText(user);
        pw()->setText(password);
        dlg->findChild<QPushButton*>("ok")->click();
    }
    QList<Box> boxes() const
    {
        QList<Box> out;
        for (const auto& r : answers.asked())
            out << Box{r.prompt, r.title, r.style};
        return out;
    }
    void open()
    {
        dlg = std::make_unique<SESIGNON>();
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
    }

    TempHome home;
    BoxAnswers answers;
    std::unique_ptr<SESIGNON> dlg;
};

}  // namespace

TEST_P(SignOn, RightIdAndPassword)
{
    open();
    press("ADMIN", "Secret1");
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(COMMDESK1::UserName, "ADMIN");
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, -1);
}

TEST_P(SignOn, ModalShowingAndEnterPressesOk)
{
    SESIGNON d;
    QTimer::singleShot(0, &d, [&] {
        d.findChild<QLineEdit*>("signonid")->setText("carol");
        QLineEdit* p = d.findChild<QLineEdit*>("password");
        p->setText("carolpw");
        p->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(p, &enter);
    });
    QTimer::singleShot(5000, &d, [&] { d.done(99); });  // never hang
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(d.windowTitle(), "SYSTEM LOGON");
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(COMMDESK1::UserName, "carol");
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, -1);
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
}

TEST_P(SignOn, PasswordWithBytesAboveAsciiAndZero)
{
    open();
    press("dora", QString::fromLatin1("q\xE4\xFF" "7z"));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, -1);
}

TEST_P(SignOn, IdOfNineCharactersRetryEmptiesAndFocusesTheBox)
{
    open();
    answers.answer(MsgBox::IdRetry);
    press("ABCDEFGHI", "x");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].prompt, "Invalid User ID");
    EXPECT_EQ(boxes()[0].title, "Error");
    EXPECT_EQ(boxes()[0].style, MsgBox::RetryCancel);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(id()->text().isEmpty());
    EXPECT_TRUE(id()->hasFocus());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);

    answers.answer(MsgBox::IdCancel);  // and Cancel ends the sign-on
    press("", "x");
    EXPECT_EQ(boxes().last().prompt, "Invalid User ID");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
}

TEST_P(SignOn, UnknownIdEndsTheSignOn)
{
    open();
    press("nobody", "x");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].prompt, "User record not found, ending signon.");
    EXPECT_EQ(boxes()[0].title, "Signon error");
    EXPECT_EQ(boxes()[0].style, MsgBox::Critical);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);
}

TEST_P(SignOn, ThreeWrongPasswordsOverTwoIds)
{
    open();
    answers.answer(MsgBox::IdRetry);
    answers.answer(MsgBox::IdRetry);
    press("ADMIN", "wrong");
    EXPECT_TRUE(pw()->text().isEmpty());
    EXPECT_TRUE(pw()->hasFocus());
    press("carol", "wrong");
    EXPECT_TRUE(dlg->isVisible());
    press("carol", "wrong2");
    ASSERT_EQ(boxes().size(), 3);
    EXPECT_EQ(boxes()[0].prompt, "Invalid password, try again");
    EXPECT_EQ(boxes()[0].title, "Password Error");
    EXPECT_EQ(boxes()[0].style, MsgBox::RetryCancel);
    EXPECT_EQ(boxes()[1].prompt, "Invalid password, try again");
    EXPECT_EQ(boxes()[2].prompt, "Invalid password entered 3 times, ending signon.");
    EXPECT_EQ(boxes()[2].title, "Password Signon error");
    EXPECT_EQ(boxes()[2].style, MsgBox::Critical);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);
}

TEST_P(SignOn, PasswordsCompareWithCase)
{
    open();
    answers.answer(MsgBox::IdCancel);
    press("ADMIN", "SECRET1");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].prompt, "Invalid password, try again");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);
}

TEST_P(SignOn, UserWithoutUpdateRightSignsOn)
{
    open();
    press("bob", "bobpw");
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(COMMDESK1::UserName, "bob");
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);  // the start-up then ends the program
}

TEST_P(SignOn, PasswordOfWrongLength)
{
    open();
    answers.answer(MsgBox::IdRetry);
    answers.answer(MsgBox::IdCancel);
    press("ADMIN", "123456789");
    EXPECT_EQ(boxes().last().prompt, "Invalid Password");
    EXPECT_EQ(boxes().last().title, "Error");
    EXPECT_TRUE(pw()->text().isEmpty());
    EXPECT_TRUE(dlg->isVisible());
    press("ADMIN", "");
    EXPECT_EQ(boxes().size(), 2);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
}

TEST_P(SignOn, CancelEscAndCloseBox)
{
    open();
    dlg->findChild<QPushButton*>("Command1")->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);

    COMMDESK1::SignOnCancelled = 0;
    open();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &esc);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);

    // Closed by its close box: neither cancelled nor privileged.
    COMMDESK1::SignOnCancelled = 0;
    open();
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);
}

TEST_P(SignOn, ErrorBoxForTheOkHandlerAndRetryRepeatsTheCheck)
{
    QFile::remove(home.path("database/systemdb.mdb"));
    open();
    answers.answer(MsgBox::IdRetry);
    answers.answer(MsgBox::IdCancel);
    press("ADMIN", "Secret1");
    ASSERT_EQ(boxes().size(), 2);
    const QString expected = QString("Could not find file '%1' occurred in SESIGNON, ok, click")
                                 .arg(home.path("database/systemdb.mdb"));
    EXPECT_EQ(boxes()[0].prompt, expected);
    EXPECT_EQ(boxes()[0].title, "System Error");
    EXPECT_EQ(boxes()[0].style, 21);
    EXPECT_EQ(boxes()[1].prompt, expected);  // Retry ran the check again
    EXPECT_TRUE(dlg->isVisible());           // Cancel leaves the window open
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);

    // With the file back, the next press signs on.
    SetUp();
    press("ADMIN", "Secret1");
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, -1);
}

TEST_P(SignOn, PasswordWithoutValueNeverLetsAnybodyIn)
{
    open();
    answers.answer(MsgBox::IdRetry);
    answers.answer(MsgBox::IdCancel);
    press("nopass", "anything");
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].prompt, "Invalid use of Null occurred in SESIGNON, ok, click");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);
    EXPECT_EQ(COMMDESK1::SignOnCancelled, 0);
}

TEST_P(SignOn, MissingTableOrIndexIsAnError)
{
    JetWriter::SystemDb db;
    db.users = {{"ADMIN", Scrambled("Secret1"), true}};
    db.useridIndex = "other index";
    writeDb(db);
    open();
    answers.answer(MsgBox::IdCancel);
    press("ADMIN", "Secret1");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].prompt, "Index 'userid index' not found in table 'user' occurred in SESIGNON, ok, click");
    EXPECT_EQ(COMMDESK1::UpdatePrivilege, 0);

    db.useridIndex = "userid index";
    db.userTable = "users";
    writeDb(db);
    answers.answer(MsgBox::IdCancel);
    press("ADMIN", "Secret1");
    EXPECT_TRUE(boxes().last().prompt.startsWith("Could not find table 'user'"));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_P(SignOn, WithoutAKeyTheSignOnFailsClosed)
{
    setKey("");
    SESIGNON d;
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].title, "Signon error");
    EXPECT_TRUE(boxes()[0].prompt.contains("No sign-on key is set up"));
    EXPECT_TRUE(boxes()[0].prompt.contains("ScrambleKey"));
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);

    setKey("abc");  // not 5 characters: also refused, and the key is never shown
    COMMDESK1::SignOnCancelled = 0;
    SESIGNON d2;
    EXPECT_EQ(d2.exec(), QDialog::Rejected);
    EXPECT_TRUE(boxes().last().prompt.contains("must be 5 characters"));
    EXPECT_FALSE(boxes().last().prompt.contains("abc"));
    EXPECT_EQ(COMMDESK1::SignOnCancelled, -1);
}

TEST_P(SignOn, ErrorBoxForTheLoad)
{
    qputenv("STORMEYE_HOME", (home.home() + "no such folder").toLocal8Bit());
    answers.answer(MsgBox::IdCancel);
    open();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].prompt.endsWith(" occurred in SESIGNON, form, load")) << boxes()[0].prompt.toStdString();
    EXPECT_EQ(boxes()[0].title, "System Error");
    EXPECT_EQ(boxes()[0].style, 21);
    EXPECT_TRUE(dlg->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Versions, SignOn, ::testing::Values(JetWriter::Version::Jet3, JetWriter::Version::Jet4),
                         [](const auto& info) { return info.param == JetWriter::Version::Jet3 ? "Jet3" : "Jet4"; });

TEST(Scramble, IsItsOwnInverseOnAnsiCodes)
{
    const QString key = "AbC12";
    const QStringList samples = {"", "a", "Secret1", "12345678", QString::fromLatin1("\xE4\xF6\xFC\xDF"),
                                 QString::fromUtf8("€‰"), "AbC12AbC12"};
    for (const QString& s : samples) {
        QString t = s;
        SESIGNON::encrypt(t, key);
        EXPECT_EQ(t.size(), s.size());
        SESIGNON::encrypt(t, key);
        EXPECT_EQ(t, s) << s.toStdString();
    }
    // Byte by byte, the key repeated: 'a' ^ 'A' = 0x20, 'b' ^ 'b' = 0.
    QString t = "abcdefg";
    SESIGNON::encrypt(t, key);
    EXPECT_EQ(AnsiText::ToBytes(t), QByteArray("\x20\x00\x20\x55\x57\x27\x05", 7));
    // The stored form unscrambles and scrambles back to itself.
    QString stored = AnsiText::FromBytes(QByteArray("\x11\x80\x9d\x00\xff", 5));
    QString plain = stored;
    SESIGNON::encrypt(plain, key);
    SESIGNON::encrypt(plain, key);
    EXPECT_EQ(plain, stored);
}

TEST(ShowSystemError, MessageTitleStyleAndAnswer)
{
    BoxAnswers answers;
    answers.answer(MsgBox::IdRetry);
    MsgBox::SetHourglass(true);
    EXPECT_EQ(COMMDESK1::ShowSystemError("File not found", "SESIGNON", "ok", "click"), MsgBox::IdRetry);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].prompt, "File not found occurred in SESIGNON, ok, click");
    EXPECT_EQ(answers.asked()[0].title, "System Error");
    EXPECT_EQ(answers.asked()[0].style, 21);
    answers.answer(MsgBox::IdCancel);
    EXPECT_EQ(COMMDESK1::ShowSystemError("Path not found", "SESIGNON", "form", "load"), MsgBox::IdCancel);
    EXPECT_EQ(answers.lastPrompt(), "Path not found occurred in SESIGNON, form, load");
}

TEST(SignOnWindow, ControlsAndTexts)
{
    SESIGNON d;
    EXPECT_EQ(d.objectName(), "SESIGNON");
    EXPECT_EQ(d.windowTitle(), "SYSTEM LOGON");
    QWidget* panel = d.findChild<QWidget*>("LayoutPanel1");
    ASSERT_TRUE(panel);
    for (const char* name : {"Label1", "signonid", "Label2", "password", "ok", "Command1"})
        EXPECT_TRUE(panel->findChild<QWidget*>(name)) << name;
    EXPECT_EQ(d.findChild<QLabel*>("Label1")->text(), "User ID:");
    EXPECT_EQ(d.findChild<QLabel*>("Label2")->text(), "Password:");
    EXPECT_EQ(d.findChild<QPushButton*>("ok")->text(), "&OK");
    EXPECT_EQ(d.findChild<QPushButton*>("Command1")->text(), "&Cancel");
    auto* pw = d.findChild<QLineEdit*>("password");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pw), int('*'));
    EXPECT_TRUE(d.findChild<QLineEdit*>("signonid")->text().isEmpty());
    EXPECT_TRUE(pw->text().isEmpty());
}
