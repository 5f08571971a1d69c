#include "AccountDialogs.h"

#include "AccountFiles.h"
#include "COMMCTRL.h"
#include "MsgBox.h"
#include "ui_phonenum.h"
#include "ui_userpass.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Writes both files; a failure is shown with the error's own message.
void save(const AccountFiles::Account& account, AccountFiles::PhoneForm form)
{
    QString error;
    if (!AccountFiles::WriteAccount(account, &error))
        MsgBox::Show(error);
    if (!AccountFiles::WriteLoginScript(account, form, &error))
        MsgBox::Show(error);
}

// Shows why a value cannot be stored; true when it can.
bool storable(const QString& value, const QString& what)
{
    const QString why = AccountFiles::Unstorable(value, what);
    if (why.isEmpty())
        return true;
    MsgBox::Show(why, MsgBox::Exclamation);
    return false;
}

// Reads the account; false, after saying why, when the account file is
// there but cannot be read: the fields it holds are unknown, and writing
// the files would put empty ones in their place.
bool readStored(AccountFiles::Account* account)
{
    QString error;
    if (AccountFiles::ReadAccount(account, &error))
        return true;
    const QString path = AccountFiles::DataFile(QStringLiteral("nmbr.inf"));
    if (!QFileInfo::exists(path))
        return true;  // no account yet: every field empty
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    MsgBox::Show(QStringLiteral("\"%1\" could not be read: %2\r\nNothing was saved.").arg(path, f.errorString()),
                 MsgBox::Exclamation);
    return false;
}

}  // namespace

phonenum::phonenum(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::phonenum>())
{
    ui->setupUi(this);
    connect(ui->ok, &QPushButton::clicked, this, &phonenum::ok_Click);
    connect(ui->command3d1, &QPushButton::clicked, this, &phonenum::command3d1_Click);
}

phonenum::~phonenum() = default;

void phonenum::showEvent(QShowEvent* e)
{
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

void phonenum::Form_Load()
{
    if (!isMinimized() && !isMaximized())
        COMMCTRL::CenterForm(this);
    AccountFiles::Account account;
    QString error;
    AccountFiles::ReadAccount(&account, &error);  // no account yet: an empty box
    ui->newphone->setText(account.phone);
}

void phonenum::ok_Click()
{
    if (!storable(ui->newphone->text(), QStringLiteral("phone number"))) {
        ui->newphone->setFocus();
        return;
    }
    AccountFiles::Account account;
    if (!readStored(&account))
        return;
    account.phone = ui->newphone->text();
    save(account, AccountFiles::PhoneForm::Dial);
    accept();
}

void phonenum::command3d1_Click() { reject(); }

userpass::userpass(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::userpass>())
{
    ui->setupUi(this);
    connect(ui->ok, &QPushButton::clicked, this, &userpass::ok_Click);
    connect(ui->command3d1, &QPushButton::clicked, this, &userpass::command3d1_Click);
}

userpass::~userpass() = default;

void userpass::showEvent(QShowEvent* e)
{
    if (!m_centred) {
        m_centred = true;
        COMMCTRL::CenterForm(this);
    }
    QDialog::showEvent(e);
}

void userpass::ok_Click()
{
    if (!storable(ui->uid->text(), QStringLiteral("USER ID"))) {
        ui->uid->setFocus();
        return;
    }
    if (!storable(ui->pw->text(), QStringLiteral("PASSWORD"))) {
        ui->pw->clear();
        ui->pw->setFocus();
        return;
    }
    AccountFiles::Account account;
    if (!readStored(&account))
        return;
    if (!ui->uid->text().isEmpty())
        account.id = ui->uid->text();
    if (!ui->pw->text().isEmpty())
        account.password = ui->pw->text();
    save(account, AccountFiles::PhoneForm::SendAtdt);
    accept();
}

void userpass::command3d1_Click() { reject(); }
