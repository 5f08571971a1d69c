#include "MWPhBook.h"

#include "COMMCTRL.h"
#include "DoEvents.h"
#include "MWMODEM1.h"
#include "MWPhEdit.h"
#include "MWSCRIPT.h"
#include "MsgBox.h"
#include "PhoneBookFile.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"
#include "ui_MWPhBook.h"

#include <QKeyEvent>
#include <QListWidget>

using namespace RodezOdaz;

namespace {
MWPhBook* g_loaded = nullptr;

bool CallFailed(Int16 code)
{
    return code == CanceledByUser || code == PortNotOpen || code == ControlNotAccessible || code == TimeoutError;
}
}  // namespace

MWPhBook::MWPhBook() : QDialog(nullptr), ui(std::make_unique<Ui::MWPhBook>())
{
    ui->setupUi(this);
    connect(ui->CmdAddNew, &QPushButton::clicked, this, [this] { AddPhoneBookEntry(); });
    connect(ui->cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(ui->cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(ui->CmdDial, &QPushButton::clicked, this, [this] { CmdDial_Click(); });
    connect(ui->CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
    connect(ui->List1, &QListWidget::itemDoubleClicked, this, [this] { CmdDial_Click(); });
    ui->List1->installEventFilter(this);
    Form_Load();
}

MWPhBook::~MWPhBook()
{
    if (g_loaded == this)
        g_loaded = nullptr;
}

MWPhBook* MWPhBook::Loaded() { return g_loaded; }

QListWidget* MWPhBook::List1() const { return ui->List1; }

void MWPhBook::MWPhoneBook(CommControl* control)
{
    ActiveComm = control;
    if (!g_loaded)
        g_loaded = new MWPhBook();
    MWPhBook* w = g_loaded;
    w->m_unload = false;
    w->exec();
    if (w->m_unload && g_loaded == w)
        delete w;
}

void MWPhBook::Form_Load()
{
    MsgBox::SetHourglass(true);
    COMMCTRL::CenterForm(this);
    LoadPhoneBook();
    MsgBox::SetHourglass(false);
}

void MWPhBook::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void MWPhBook::Form_Activate()
{
    ui->List1->setFocus();
}

bool MWPhBook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CmdDial_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MWPhBook::reject()
{
    CmdCancel_Click();
}

void MWPhBook::CmdCancel_Click()
{
    m_unload = true;
    QDialog::reject();
}

// ---------------------------------------------------------------- storage

void MWPhBook::LoadPhoneBook()
{
    ProfileFile file(COMMCTRL::IniPath());
    PhoneBookEntries = PhoneBookFile::Load(file, ActiveComm);
    if (PhoneBookEntries.isEmpty())
        PhoneBookEntries << PhoneBookFile::BuiltInEntry(file, ActiveComm);
    ui->List1->clear();
    for (const PhoneBookEntry& e : PhoneBookEntries)
        ui->List1->addItem(e.Name);
    ui->List1->setCurrentRow(0);
}

bool MWPhBook::SavePhoneBook()
{
    ProfileFile file(COMMCTRL::IniPath());
    if (PhoneBookFile::Save(file, PhoneBookEntries))
        return true;
    ReportFileFailure(file.lastError());
    return false;
}

void MWPhBook::ReportFileFailure(const QString& why)
{
    MsgBox::Show(QStringLiteral("The phone book could not be stored; the settings file was left as it was.\n") + why,
                 MsgBox::OKOnly | MsgBox::Exclamation);
}

void MWPhBook::AddPhoneBookEntry()
{
    CurrentEntry.Name.clear();
    CurrentEntry.Number.clear();
    CurrentEntry.Script.clear();
    PhoneBookFile::TakeControlSettingsForNew(ActiveComm, CurrentEntry);
    if (!MWPhEdit::EditPhoneBook())
        return;
    PhoneBookEntries.append(CurrentEntry);
    ui->List1->addItem(CurrentEntry.Name);
    ui->List1->setCurrentRow(ui->List1->count() - 1);
    SavePhoneBook();
}

void MWPhBook::cmdEdit_Click()
{
    const int i = ui->List1->currentRow();
    if (i < 0 || i >= PhoneBookEntries.size())
        return;
    CurrentEntry = PhoneBookEntries[i];
    if (!MWPhEdit::EditPhoneBook())
        return;
    PhoneBookEntries[i] = CurrentEntry;
    ui->List1->item(i)->setText(CurrentEntry.Name);
    SavePhoneBook();
}

void MWPhBook::cmdDelete_Click()
{
    MsgBox::SetHourglass(true);
    DeletePhoneBookEntry(static_cast<Int16>(ui->List1->currentRow()));
    MsgBox::SetHourglass(false);
}

void MWPhBook::DeletePhoneBookEntry(Int16 index)
{
    if (index < 0 || index >= PhoneBookEntries.size())
        return;
    if (MsgBox::Show(QStringLiteral("Delete ") + PhoneBookEntries[index].Name + QStringLiteral("?"), MsgBox::YesNo)
        != MsgBox::IdYes)
        return;
    QList<PhoneBookEntry> remaining = PhoneBookEntries;
    remaining.removeAt(index);
    // The section goes and the remaining entries are written anew, numbered
    // from 1, in one replacement of the file.
    ProfileFile file(COMMCTRL::IniPath());
    if (!PhoneBookFile::Rewrite(file, remaining)) {
        ReportFileFailure(file.lastError());
        return;
    }
    PhoneBookEntries = remaining;
    delete ui->List1->takeItem(index);
    ui->List1->setCurrentRow(0);
    ui->List1->setFocus();
}

// ---------------------------------------------------------------- dialling

void MWPhBook::CmdDial_Click()
{
    const int i = ui->List1->currentRow();
    if (i < 0 || i >= PhoneBookEntries.size())
        return;
    SavePhoneBook();
    CommControl* comm = ActiveComm;
    const PhoneBookEntry entry = PhoneBookEntries[i];
    // The whole dial, its redials and pauses between them included, uses
    // the line.
    const LineUse use(comm);

    // The control's own settings, for a call that fails.
    PhoneBookFile::TakeControlSettings(comm, CurrentEntry);
    PhoneBookFile::PutSettingsOnControl(comm, entry);
    comm->setText(comm->Text());  // the screen drawn again in the entry's settings
    const short autoProcess = comm->AutoProcess();
    hide();

    if (!entry.Script.isEmpty()) {
        QString script = entry.Script;
        Int16 line = 0;
        QString text;
        MWSCRIPT::RunScript(comm, script, line, text);
        const Int16 result = GetLastResult();
        if (CallFailed(result)) {
            ShowScriptStatus(StPlainText, ResultMessage());
            RestoreControl(comm, autoProcess);
        } else if (result == ScriptCompleted) {
            ShowScriptStatus(StPlainText, QStringLiteral("Script Complete"));
        }
        return;
    }

    using namespace MWMODEM1;
    Int16 redials = 0;
    ShowScriptStatus(StDialingNumber, entry.Number.trimmed());
    for (;;) {
        Int16 response = 0;
        std::int32_t speed = 0, carrier = 0;
        QString connectText;
        PlaceCall(comm, entry.Number, 1, 90, response, speed, carrier, connectText);
        const Int16 result = GetLastResult();
        if (CallFailed(result)) {
            ShowScriptStatus(StPlainText, ResultMessage());
            RestoreControl(comm, autoProcess);
            return;
        }
        if (result == ValidResultReturned) {
            switch (response) {
            case RespConnect: {
                QString status = QStringLiteral("Connected at") + ProfileNumber(speed);
                if (!connectText.isEmpty())
                    status += QStringLiteral(" With ") + connectText;
                ShowScriptStatus(StPlainText, status);
                return;
            }
            case RespNoCarrier:
                ShowScriptStatus(StPlainText, QStringLiteral("NO CARRIER"));
                RestoreControl(comm, autoProcess);
                return;
            case RespError:
                ShowScriptStatus(StPlainText, QStringLiteral("The modem returned an error, retrying."));
                break;
            case RespNoDialtone:
                ShowScriptStatus(StPlainText, QStringLiteral("No dial tone. Check connections and try again."));
                RestoreControl(comm, autoProcess);
                return;
            case RespBusy:
                ShowScriptStatus(StPlainText, QStringLiteral("The line is busy, retrying."));
                ++redials;
                ShowScriptStatus(StRedialAttempt, ProfileNumber(redials));
                Pause(1);
                comm->setInBufferCount(0);
                comm->setOutBufferCount(0);
                break;
            case RespNoAnswer:
                ShowScriptStatus(StPlainText, QStringLiteral("There is no answer."));
                RestoreControl(comm, autoProcess);
                return;
            case RespTimeout:
                ShowScriptStatus(StPlainText, QStringLiteral("The modem is returning 'TIMEOUT'."));
                RestoreControl(comm, autoProcess);
                return;
            default:  // RING, OK, CARRIER or no reply known: dial again
                break;
            }
        }
        Pause(1);
        // Esc pressed between two dials: the next dial would forget it, and
        // a modem that answers at once (ERROR) leaves no other time for it.
        if (CancelRequested != 0) {
            CancelRequested = 0;
            SetLastResult(CanceledByUser);
            ShowScriptStatus(StPlainText, ResultMessage());
            RestoreControl(comm, autoProcess);
            return;
        }
    }
}

void MWPhBook::RestoreControl(CommControl* control, short autoProcess)
{
    PhoneBookFile::PutSettingsOnControl(control, CurrentEntry);
    control->setAutoProcess(autoProcess);
    control->setText(control->Text());
}
