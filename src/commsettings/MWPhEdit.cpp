#include "MWPhEdit.h"

#include "COMMCTRL.h"
#include "DoEvents.h"
#include "MWPhBook.h"
#include "MWPort.h"
#include "MWTerm.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "ui_MWPhEdit.h"

#include <QApplication>
#include <QEvent>

using namespace RodezOdaz;

namespace {
MWPhEdit* g_loaded = nullptr;
}

MWPhEdit::MWPhEdit(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::MWPhEdit>())
{
    ui->setupUi(this);
    for (int i = 0; i < 3; ++i)
        connect(Text1(i), &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    connect(ui->Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(ui->cmdPortSettings, &QPushButton::clicked, this, [this] { cmdPortSettings_Click(); });
    connect(ui->cmdTermSettings, &QPushButton::clicked, this, [this] { cmdTermSettings_Click(); });
    connect(ui->BtnOK_0, &QPushButton::clicked, this, [this] { BtnOK_Click(0); });
    connect(ui->BtnOK_1, &QPushButton::clicked, this, [this] { BtnOK_Click(1); });
    g_loaded = this;
    Form_Load();
}

MWPhEdit::~MWPhEdit()
{
    if (g_loaded == this)
        g_loaded = nullptr;
}

MWPhEdit* MWPhEdit::Loaded() { return g_loaded; }

QLineEdit* MWPhEdit::Text1(int index) const
{
    switch (index) {
    case 0: return ui->Text1_0;
    case 1: return ui->Text1_1;
    default: return ui->Text1_2;
    }
}

bool MWPhEdit::EditPhoneBook()
{
    auto* book = qobject_cast<MWPhBook*>(QApplication::activeModalWidget());
    if (!book) {
        MsgBox::Show(QStringLiteral("This routine should only be called from MWPhBook!"), MsgBox::OKOnly);
        return false;
    }
    bool result = false;
    {
        std::unique_ptr<MWPhEdit> w(new MWPhEdit(book));
        w->exec();
        result = DialogOK;
    }
    DoEvents::Yield();
    return result;
}

void MWPhEdit::Form_Load()
{
    ui->Text1_0->setText(CurrentEntry.Name);
    ui->Text1_1->setText(CurrentEntry.Number);
    ui->Text1_2->setText(CurrentEntry.Script);
    COMMCTRL::CenterControl(this);
}

void MWPhEdit::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void MWPhEdit::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        Form_Activate();
}

void MWPhEdit::Form_Activate()
{
    DialogOK = true;
}

void MWPhEdit::Text1_Change(int index)
{
    const QString text = Text1(index)->text();
    switch (index) {
    case 0: CurrentEntry.Name = text; break;
    case 1: CurrentEntry.Number = text; break;
    default: CurrentEntry.Script = text; break;
    }
}

void MWPhEdit::Command1_Click()
{
    const QString name = MWXfer::GetFileName(QStringLiteral("Script Files|*.SCR|All Files|*.*||"),
                                             QStringLiteral("SCR"), QStringLiteral("*.SCR"),
                                             QStringLiteral("Execute Script"), 0);
    if (name.isEmpty())
        return;
    ui->Text1_2->setText(name);
    CurrentEntry.Script = name;
}

void MWPhEdit::reject()
{
    BtnOK_Click(0);
}

void MWPhEdit::BtnOK_Click(int index)
{
    if (index == 0) {
        DialogOK = false;
        QDialog::reject();
        return;
    }
    auto refuse = [](const QString& message, QLineEdit* focus) {
        MsgBox::Beep();
        MsgBox::Show(message, MsgBox::OKOnly);
        focus->setFocus();
    };
    if (ui->Text1_0->text().isEmpty()) {
        refuse(QStringLiteral("You must enter a name for this system!"), ui->Text1_0);
        return;
    }
    const bool noNumber = ui->Text1_1->text().isEmpty();
    const bool noScript = ui->Text1_2->text().isEmpty();
    if (noNumber && noScript) {
        refuse(QStringLiteral("You must enter a number for this system!"), ui->Text1_1);
        return;
    }
    if (!noNumber && !noScript) {
        refuse(QStringLiteral("Script file must contain phone number. Either delete the number you have "
                              "entered, or delete the script file name."),
               ui->Text1_1);
        return;
    }
    accept();
}

// The editor is the active window again when a settings dialog closes.
void MWPhEdit::cmdPortSettings_Click()
{
    SetPhBookPortSettings();
    Form_Activate();
}

void MWPhEdit::cmdTermSettings_Click()
{
    SetPhBookTermSettings();
    Form_Activate();
}

// The dialogs' controls write the entry as the user changes them; nothing
// is applied to a control, and whichever button closes them, what was
// picked stays in CurrentEntry.
void MWPhEdit::SetPhBookPortSettings()
{
    MWPort::EditEntryPortSettings();
}

void MWPhEdit::SetPhBookTermSettings()
{
    MWTerm::EditEntryTerminalSettings();
}
