#include "SESIGNON.h"
#include "ui_SESIGNON.h"

#include "AppPaths.h"
#include "COMMCTRL.h"
#include "COMMDESK1.h"
#include "DoEvents.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "db/AnsiText.h"
#include "db/SystemDatabase.h"

#include <QKeyEvent>

const char* const SESIGNON::KeySection = "Signon";
const char* const SESIGNON::KeyName = "ScrambleKey";

namespace {
const QString kWindowName = QStringLiteral("SESIGNON");
// The text of the run-time error for a field without a value.
const QString kNullValue = QStringLiteral("Invalid use of Null");
}  // namespace

SESIGNON::SESIGNON(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SESIGNON>())
{
    ui->setupUi(this);
    connect(ui->ok, &QPushButton::clicked, this, &SESIGNON::ok_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &SESIGNON::Command1_Click);
}

SESIGNON::~SESIGNON() = default;

void SESIGNON::encrypt(QString& text, const QString& key)
{
    // The stored passwords were made from the 8-bit codes of the ANSI code
    // page, so the scramble works on those codes, not on UTF-16 units.
    const QByteArray k = AnsiText::ToBytes(key);
    if (k.isEmpty())
        return;
    QByteArray b = AnsiText::ToBytes(text);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(static_cast<unsigned char>(b[i]) ^ static_cast<unsigned char>(k[i % k.size()]));
    text = AnsiText::FromBytes(b);
}

bool SESIGNON::ReadScrambleKey(QString* key, QString* problem)
{
    const QString ini = COMMCTRL::IniPath();
    const QString where = QStringLiteral("the key %1 in section [%2] of the settings file %3")
                              .arg(QLatin1String(KeyName), QLatin1String(KeySection), ini);
    const QString value = ProfileFile(ini).readString(QLatin1String(KeySection), QLatin1String(KeyName), QString(), 256);
    key->clear();
    if (value.isEmpty()) {
        *problem = QStringLiteral("No sign-on key is set up for this installation, so no password can be checked. "
                                  "Set %1 (%2 characters). The program ends now.")
                       .arg(where)
                       .arg(KeyLength);
        return false;
    }
    bool ansi = true;
    AnsiText::ToBytes(value, &ansi);
    if (value.size() != KeyLength || !ansi) {
        *problem = QStringLiteral("The sign-on key set up for this installation is not usable: "
                                  "%1 must be %2 characters of the ANSI character set. The program ends now.")
                       .arg(where)
                       .arg(KeyLength);
        return false;
    }
    *key = value;
    return true;
}

bool SESIGNON::haveKey()
{
    if (!m_key.isEmpty())
        return true;
    QString problem;
    if (ReadScrambleKey(&m_key, &problem))
        return true;
    failClosed(problem);
    return false;
}

void SESIGNON::failClosed(const QString& problem)
{
    MsgBox::Beep();
    MsgBox::Show(problem, MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Signon error"));
    COMMDESK1::SignOnCancelled = -1;
}

int SESIGNON::exec()
{
    if (!haveKey()) {
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void SESIGNON::showEvent(QShowEvent* e)
{
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

void SESIGNON::Form_Load()
{
    if (!AppPaths::EnterProgramFolder()) {
        const QString description = QStringLiteral("Path not found: '%1'").arg(AppPaths::ProgramFolder());
        if (COMMDESK1::ShowSystemError(description, kWindowName, QStringLiteral("form"), QStringLiteral("load"))
            != MsgBox::IdRetry)
            return;  // Cancel leaves the handler; the window stays open
        // Retry goes on with the next step.
    }
    if (windowState() == Qt::WindowNoState)
        COMMCTRL::CenterForm(this);
}

void SESIGNON::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        ui->Command1->click();  // Esc presses Cancel
        return;
    }
    QDialog::keyPressEvent(e);
}

void SESIGNON::Command1_Click()
{
    endSignOn(true);
}

void SESIGNON::endSignOn(bool cancelled)
{
    if (cancelled)
        COMMDESK1::SignOnCancelled = -1;
    DoEvents::Yield();
    done(cancelled ? QDialog::Rejected : QDialog::Accepted);
    DoEvents::Yield();
}

void SESIGNON::ok_Click()
{
    if (!haveKey()) {
        endSignOn(true);
        return;
    }
    // A failure while checking (database, table, index, field, a value
    // missing) never lets anybody in: the error box's Retry runs the whole
    // check again from its start, Cancel leaves it with the window open.
    for (;;) {
        QString error;
        if (checkOnce(&error) == Check::Done)
            return;
        if (COMMDESK1::ShowSystemError(error, kWindowName, QStringLiteral("ok"), QStringLiteral("click"))
            != MsgBox::IdRetry)
            return;
    }
}

SESIGNON::Check SESIGNON::checkOnce(QString* errorText)
{
    m_work = ui->signonid->text();
    if (m_work.size() < 1 || m_work.size() > 8) {
        MsgBox::Beep();
        if (MsgBox::Show(QStringLiteral("Invalid User ID"), MsgBox::RetryCancel, QStringLiteral("Error"))
            == MsgBox::IdRetry) {
            ui->signonid->setFocus();
            ui->signonid->clear();
        } else {
            endSignOn(true);
        }
        return Check::Done;
    }
    COMMDESK1::UserName = m_work;

    // Opened shared and read-only for this press of OK only.
    SystemDatabase db;
    if (!db.open()) {
        *errorText = db.errorText();
        return Check::Error;
    }
    std::unique_ptr<SystemTable> users = db.openTable(QStringLiteral("user"));
    if (!users) {
        *errorText = db.errorText();
        return Check::Error;
    }
    if (!users->seek(QStringLiteral("userid index"), COMMDESK1::UserName)) {
        if (!users->noMatch()) {
            *errorText = users->errorText();
            return Check::Error;
        }
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("User record not found, ending signon."), MsgBox::OKOnly | MsgBox::Critical,
                     QStringLiteral("Signon error"));
        users.reset();
        db.close();
        endSignOn(true);
        return Check::Done;
    }

    m_work = ui->password->text();
    if (m_work.size() < 1 || m_work.size() > 8) {
        MsgBox::Beep();
        if (MsgBox::Show(QStringLiteral("Invalid Password"), MsgBox::RetryCancel, QStringLiteral("Error"))
            == MsgBox::IdRetry) {
            ui->password->clear();
            ui->password->setFocus();
        } else {
            endSignOn(true);
        }
        return Check::Done;
    }

    QVariant stored;
    if (!users->field(QStringLiteral("PASSWORD"), &stored)) {
        *errorText = users->errorText();
        return Check::Error;
    }
    if (!stored.isValid()) {
        *errorText = kNullValue;
        return Check::Error;
    }
    QString plain = stored.toString();
    encrypt(plain, m_key);

    if (plain != m_work) {  // case counts
        ++m_wrongPasswords;
        if (m_wrongPasswords != 3) {
            MsgBox::Beep();
            if (MsgBox::Show(QStringLiteral("Invalid password, try again"), MsgBox::RetryCancel,
                             QStringLiteral("Password Error"))
                == MsgBox::IdRetry) {
                ui->password->setFocus();
                ui->password->clear();
            } else {
                users.reset();
                db.close();
                endSignOn(true);
            }
        } else {
            MsgBox::Beep();
            MsgBox::Show(QStringLiteral("Invalid password entered 3 times, ending signon."),
                         MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Password Signon error"));
            users.reset();
            db.close();
            endSignOn(true);
        }
        return Check::Done;
    }

    QVariant update;
    if (!users->field(QStringLiteral("update"), &update)) {
        *errorText = users->errorText();
        return Check::Error;
    }
    if (!update.isValid()) {
        *errorText = kNullValue;
        return Check::Error;
    }
    COMMDESK1::UpdatePrivilege = static_cast<std::int16_t>(update.toInt());
    users.reset();
    db.close();
    endSignOn(false);
    return Check::Done;
}
