// The main window's menus and its buttons "Hangup" and "&Exit": capture,
// copy and paste, set-up dialogs, host mode, the port switch, hang-up, the
// schedule editor, file transfers, scripts and help.
#include "Form1.h"

#include "AppPaths.h"
#include "ButtonDef.h"
#include "COMMCTRL.h"
#include "COMMDESK1.h"
#include "COMMDESK1Schedule.h"
#include "MWCAPT.h"
#include "MWMODEM1.h"
#include "MWPhBook.h"
#include "MWPort.h"
#include "MWSCRIPT.h"
#include "MWTerm.h"
#include "MWXfer.h"
#include "ModemSetup.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "TOption.h"
#include "comm/CommControl.h"
#include "help/ContextIDs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>

namespace {

using Int16 = std::int16_t;

// The script-file dialog of the three Scripts items.
QString askScriptFile(const QString& title)
{
    return MWXfer::GetFileName(QStringLiteral("Script Files|*.SCR|All Files|*.*||"), QStringLiteral("SCR"),
                               QStringLiteral("*.SCR"), title, 0);
}

// A number as the legacy Str$ wrote it: a blank in front of values of 0 and
// above.
QString numberText(long long n)
{
    return n >= 0 ? QStringLiteral(" ") + QString::number(n) : QString::number(n);
}

// Starts a program of its own, without waiting and without a shell; a
// program that cannot be started is reported in a message box.
void startProgram(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(QDir::currentPath());
    if (!p.startDetached())
        MsgBox::Show(QStringLiteral("Could not start ") + program + QStringLiteral(": ") + p.errorString(),
                     MsgBox::Exclamation);
}

}  // namespace

QAction* Form1::MenuItem(const QString& name) const
{
    return findChild<QAction*>(name);
}

void Form1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    const auto menu = [&](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // The items with an empty caption: separator lines that do nothing.
    const auto separator = [&](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
    };
    // A checkable item's handler decides the mark itself, so the mark Qt
    // turned over on the click is put back before the handler runs.
    const auto item = [&](QMenu* m, const char* name, const char* caption, auto handler,
                          bool checkable = false, QKeySequence shortcut = {}) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, [this, a, handler](bool checked) {
            if (a->isCheckable())
                a->setChecked(!checked);
            (this->*handler)();
        });
        return a;
    };
    const auto indexed = [&](QMenu* m, const char* array, Int16 index, const char* caption,
                             void (Form1::*handler)(Int16), bool checkable = false, QKeySequence shortcut = {}) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(array)).arg(index));
        a->setCheckable(checkable);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, [this, a, handler, index](bool checked) {
            if (a->isCheckable())
                a->setChecked(!checked);
            (this->*handler)(index);
        });
        return a;
    };

    QMenu* file = menu("MenuFile", "&File");
    indexed(file, "MFile", 1, "O&pen Capture File...", &Form1::MFile_Click);
    indexed(file, "MFile", 2, "C&lose Capture File", &Form1::MFile_Click);
    separator(file, "MFile_3");
    indexed(file, "MFile", 4, "E&xit", &Form1::MFile_Click);

    QMenu* edit = menu("MenuEdit", "&Edit");
    indexed(edit, "MEdit", 1, "&Copy", &Form1::MEdit_Click, false, QKeySequence(Qt::CTRL | Qt::Key_C));
    indexed(edit, "MEdit", 2, "&Paste", &Form1::MEdit_Click, false, QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(edit, &QMenu::aboutToShow, this, &Form1::MenuEdit_Click);

    QMenu* setup = menu("MenuSetup", "&Setup");
    item(setup, "apn", "&Access Phone Number", &Form1::apn_Click);
    item(setup, "uid", "&Userid/Password", &Form1::uid_Click);
    indexed(setup, "MSetup", 1, "&Port...", &Form1::MSetup_Click);
    indexed(setup, "MSetup", 2, "&Terminal...", &Form1::MSetup_Click);
    indexed(setup, "MSetup", 3, "&Modem...", &Form1::MSetup_Click);
    indexed(setup, "MSetup", 4, "&Buttons...", &Form1::MSetup_Click);
    separator(setup, "sep1");

    QMenu* comm = menu("MenuComm", "&Communications");
    indexed(comm, "MComm", 1, "&Phone Book (Dial)...", &Form1::MComm_Click, false, QKeySequence(Qt::CTRL | Qt::Key_D));
    indexed(comm, "MComm", 2, "&Host Mode", &Form1::MComm_Click, true);
    indexed(comm, "MComm", 3, "Port &Open", &Form1::MComm_Click, true);
    indexed(comm, "MComm", 4, "H&angup", &Form1::MComm_Click);
    indexed(comm, "MComm", 5, "&Interval", &Form1::MComm_Click);
    indexed(comm, "MComm", 6, "&Clear the Screen", &Form1::MComm_Click);
    item(comm, "das", "&Define Autodial Schedule", &Form1::das_Click);
    separator(comm, "sep2");
    // "Start &Autodialer" / "End &Autodialer": the auto-dialer keeps its caption.
    QAction* sad = comm->addAction(QStringLiteral("Start &Autodialer"));
    sad->setObjectName(QStringLiteral("sad"));
    COMMDESK1::SetAutodialerItem(sad);
    connect(sad, &QAction::triggered, this, [] { COMMDESK1::sad_Click(); });
    sad->setProperty("autodialerHooked", true);  // connected once: a second handler would close it again
    separator(comm, "sep3");
    connect(comm, &QMenu::aboutToShow, this, &Form1::MenuComm_Click);

    QMenu* xfer = menu("FileXFerMenu", "F&ile Transfer");
    indexed(xfer, "MTransfer", 1, "&Transfer Options", &Form1::MTransfer_Click);
    indexed(xfer, "MTransfer", 2, "&Download (PgDn)", &Form1::MTransfer_Click);
    indexed(xfer, "MTransfer", 3, "&Upload (PgUp)", &Form1::MTransfer_Click);
    indexed(xfer, "MTransfer", 4, "&Protocol...", &Form1::MTransfer_Click);
    indexed(xfer, "MTransfer", 5, "&Auto ZModem", &Form1::MTransfer_Click, true);

    QMenu* scripts = menu("MenuScripts", "Sc&ripts");
    indexed(scripts, "MScript", 1, "&Record Script...", &Form1::MScript_Click, true);
    indexed(scripts, "MScript", 2, "&Play Script...", &Form1::MScript_Click);
    indexed(scripts, "MScript", 3, "&Edit Script...", &Form1::MScript_Click);

    // "&Help" has no items: choosing the title itself opens the help.
    QAction* help = bar->addAction(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    connect(help, &QAction::triggered, this, &Form1::MenuHelp_Click);

    if (auto* b = findChild<QPushButton*>(QStringLiteral("hangu")))
        connect(b, &QPushButton::clicked, this, &Form1::hangu_Click);
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command5")))
        connect(b, &QPushButton::clicked, this, &Form1::Command5_Click);
}

void Form1::setCaptionFromPort()
{
    setWindowTitle(QStringLiteral("COM") + QString::number(m_comm->CommPort()) + QLatin1Char(':')
                   + m_comm->Settings().toUpper());
}

// ---- File ----

void Form1::MFile_Click(Int16 index)
{
    switch (index) {
    case 1:
        MWCAPT::OpenCapture(m_comm, 2);
        // Also after a cancelled file dialog.
        MenuItem(QStringLiteral("MFile_1"))->setEnabled(false);
        MenuItem(QStringLiteral("MFile_2"))->setEnabled(true);
        break;
    case 2:
        MWCAPT::CloseCapture(m_comm);
        MenuItem(QStringLiteral("MFile_1"))->setEnabled(true);
        MenuItem(QStringLiteral("MFile_2"))->setEnabled(false);
        m_comm->setFocus();
        break;
    case 4:
        close();
        break;
    default:
        break;
    }
}

// ---- Edit ----

void Form1::MenuEdit_Click()
{
    MenuItem(QStringLiteral("MEdit_1"))->setEnabled(m_comm->SelLength() != 0);
    MenuItem(QStringLiteral("MEdit_2"))->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
}

void Form1::MEdit_Click(Int16 index)
{
    switch (index) {
    case 1:
        QGuiApplication::clipboard()->setText(m_comm->SelText());
        break;
    case 2:
        sendClipboard();
        break;
    default:
        break;
    }
}

// ---- Setup ----

void Form1::MSetup_Click(Int16 index)
{
    switch (index) {
    case 1:
        MWPort::SetPortSettings(m_comm);
        setCaptionFromPort();
        break;
    case 2:
        MWTerm::SetTerminalSettings(m_comm);
        SizeMainWindow();
        break;
    case 3:
        MWMODEM1::SetupModem(m_comm);
        break;
    case 4:
        ButtonDef::Instance(this)->exec();
        break;
    default:
        break;
    }
}

// ---- Communications ----

void Form1::MenuComm_Click()
{
    MenuItem(QStringLiteral("MComm_3"))->setChecked(m_comm->PortOpen());
}

void Form1::MComm_Click(Int16 index)
{
    switch (index) {
    case 1:
        MWPhBook::MWPhoneBook(m_comm);
        SizeMainWindow();
        setCaptionFromPort();
        break;
    case 2: {
        QAction* host = MenuItem(QStringLiteral("MComm_2"));
        host->setChecked(!host->isChecked());
        if (host->isChecked()) {
            COMMDESK1::ShowStatus(QStringLiteral("Host Mode Active. Modem will answer on the first ring."));
            Int16 rings = 1;
            std::int32_t speed = 0;
            std::int32_t carrierSpeed = 0;
            QString text;
            MWMODEM1::WaitForCall(m_comm, rings, speed, carrierSpeed, text);
            if (speed != 0)
                COMMDESK1::ShowStatus(QStringLiteral("Modems connected at") + numberText(speed)
                                      + QStringLiteral(" baud"));
        } else {
            RodezOdaz::CancelRequested = RodezOdaz::True16;
            COMMDESK1::ShowStatus(QStringLiteral("Host Mode Inactive. Modem will not answer the phone"));
        }
        break;
    }
    case 3:
        if (m_comm->PortOpen()) {
            m_comm->setPortOpen(false);
        } else if (!m_comm->setPortOpen(true)) {
            MsgBox::Show(QStringLiteral("Invalid Comm Port, you must set it up"), MsgBox::OKOnly);
        }
        MenuItem(QStringLiteral("MComm_3"))->setChecked(m_comm->PortOpen());
        break;
    case 4:
        hangu_Click();
        break;
    case 6:
        // An empty text clears the screen and puts the cursor home.
        m_comm->setText(QString());
        break;
    default:
        break;
    }
}

void Form1::das_Click()
{
    startProgram(AppPaths::SuiteProgram(QStringLiteral("slotplan")), {QStringLiteral("DD")});
}

// ---- File Transfer ----

void Form1::MTransfer_Click(Int16 index)
{
    switch (index) {
    case 1:
        TOption::Instance()->exec();
        break;
    case 2:
        MWXfer::Download(m_comm);
        break;
    case 3:
        MWXfer::Upload(m_comm);
        break;
    case 4:
        MWXfer::MWSetProtocol(m_comm);
        break;
    case 5: {
        QAction* a = MenuItem(QStringLiteral("MTransfer_5"));
        const bool on = !a->isChecked();
        m_comm->setAutoZmodem(on);
        a->setChecked(on);
        break;
    }
    default:
        break;
    }
}

// ---- Scripts ----

void Form1::MScript_Click(Int16 index)
{
    switch (index) {
    case 1: {
        QAction* record = MenuItem(QStringLiteral("MScript_1"));
        if (record->isChecked()) {
            QString none;
            MWSCRIPT::ScriptRecord(m_comm, none, 10);
            COMMDESK1::ShowStatus(QStringLiteral("Script Recorded"));
            record->setChecked(false);
            break;
        }
        QString file = askScriptFile(QStringLiteral("Record Script File"));
        if (file.isEmpty())
            break;
        COMMDESK1::ShowStatus(QStringLiteral("Recording Script...Select \"Record Script\" again to halt recording"));
        MWSCRIPT::ScriptRecord(m_comm, file, 10);
        record->setChecked(true);
        break;
    }
    case 2: {
        QString file = askScriptFile(QStringLiteral("Play Script File"));
        if (file.isEmpty())
            break;
        Int16 line = 0;
        QString text;
        MWSCRIPT::RunScript(m_comm, file, line, text);
        if (line == 0)
            COMMDESK1::ShowStatus(QStringLiteral("Script Complete!"));
        else
            COMMDESK1::ShowStatus(QStringLiteral("Script Error on Line #") + numberText(line) + QStringLiteral(": ")
                                  + MWSCRIPT::ShownLine(text));
        break;
    }
    case 3: {
        const QString file = askScriptFile(QStringLiteral("Edit Script File"));
        if (file.isEmpty())
            break;
        QStringList command = AppPaths::EditorCommand(COMMCTRL::IniPath());
        const QString program = command.takeFirst();
        startProgram(program, command << file);
        break;
    }
    default:
        break;
    }
}

// ---- Help ----

void Form1::MenuHelp_Click()
{
    ContextIDs::ShowHelpContext(ContextIDs::NmbrtermTopic);
}

// ---- Buttons ----

void Form1::hangu_Click()
{
    MWMODEM1::HangUp(m_comm, 2, true);
    QString text;
    switch (RodezOdaz::LastResult) {
    case RodezOdaz::CanceledByUser:
    case RodezOdaz::CarrierLost:
    case RodezOdaz::PortNotOpen:
    case RodezOdaz::ControlNotAccessible:
    case RodezOdaz::TimeoutError:
    case RodezOdaz::ModemNotDisconnected:
    case RodezOdaz::ModemNotOnline:
        text = RodezOdaz::ResultMessage();
        break;
    case RodezOdaz::ModemDisconnected:
        text = QStringLiteral("Modem Is Disconnected");
        break;
    default:
        break;
    }
    COMMDESK1::ShowStatus(text);
}

void Form1::Command5_Click()
{
    close();
}
