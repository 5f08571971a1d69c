// Start-up, shut-down and the application's settings.
#include "COMMDESK1.h"

#include "AppPaths.h"
#include "COMMCTRL.h"
#include "DoEvents.h"
#include "Form1.h"
#include "MWPort.h"
#include "MWSCRIPT.h"
#include "MWTerm.h"
#include "ModemSetup.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "SESIGNON.h"
#include "SingleCopyLock.h"
#include "Twips.h"
#include "comm/CommControl.h"
#include "db/SystemDatabase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <memory>

namespace COMMDESK1 {

QString StartUser;
QString StartMode;
std::int16_t SignOnRequired = 0;
QString DataZipName;
QString CrLfPosition;

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kButtons = QStringLiteral("Button Assignments");
const QString kCrLf = QStringLiteral("\r\n");

QPointer<Form1> g_form;
std::unique_ptr<SingleCopyLock> g_instance;
void (*g_endHandler)(int) = nullptr;
// EndProgram has run, with this status (the last one given).
bool g_ended = false;
int g_endStatus = 0;

ProfileFile settingsFile() { return ProfileFile(COMMCTRL::IniPath()); }

// The shut-down a script's STOP asks for: the main window's own.
void stopProgram()
{
    if (g_form)
        g_form->close();
    else
        EndProgram(0);
}

// Field signon of the first record of "system Preferences". False with
// *problem when the database cannot tell.
bool readSignOnRequired(std::int16_t* required, QString* problem)
{
    SystemDatabase db;
    if (!db.open()) {
        *problem = db.errorText();
        return false;
    }
    std::unique_ptr<SystemTable> table = db.openTable(QStringLiteral("system Preferences"));
    if (!table) {
        *problem = db.errorText();
        return false;
    }
    QVariant value;
    if (!table->moveFirst() || !table->field(QStringLiteral("signon"), &value)) {
        *problem = table->errorText();
        return false;
    }
    *required = static_cast<std::int16_t>(value.toInt() != 0 ? -1 : 0);
    return true;
}

// The command line: the user, then the mode after the first comma.
// Nothing is trimmed.
void splitCommandLine(const QString& commandLine)
{
    StartUser.clear();
    StartMode.clear();
    const qsizetype comma = commandLine.indexOf(QLatin1Char(','));
    if (comma < 0) {
        StartUser = commandLine;
    } else {
        StartUser = commandLine.left(comma);
        StartMode = commandLine.mid(comma + 1);
    }
}

}  // namespace

Form1* MainForm() { return g_form; }
void SetMainForm(Form1* form) { g_form = form; }

void SetEndHandler(void (*handler)(int)) { g_endHandler = handler; }

void EndProgram(int status)
{
    // Waits still running below the caller end at once, so that the
    // handlers they run in return to the message loop that is told to end.
    RodezOdaz::ShuttingDown = true;
    g_ended = true;
    g_endStatus = status;
    if (g_instance)
        g_instance->Release();
    if (g_endHandler) {
        g_endHandler(status);
        return;
    }
    if (g_form)
        g_form->hide();
    QCoreApplication::exit(status);
}

void ShutDown()
{
    if (g_form)
        g_form->close();
    else if (!g_ended)
        EndProgram(0);
}

void Finish()
{
    delete g_form.data();
    g_form = nullptr;
    g_instance.reset();
    g_ended = false;
    g_endStatus = 0;
    RodezOdaz::ShuttingDown = false;
}

bool UnattendedRun(const QString& commandLine)
{
    const qsizetype comma = commandLine.indexOf(QLatin1Char(','));
    return comma >= 0 && commandLine.mid(comma + 1) == QLatin1String("auto");
}

int Main(const QString& commandLine)
{
    RodezOdaz::ShuttingDown = false;
    g_ended = false;
    g_endStatus = 0;
    // The start waits for the modem and the sign-on, and a shut-down asked
    // for meanwhile (a signal) ends the program there: it must not go on
    // into the message loop.
    const auto endedMeanwhile = [] { return g_ended || !g_form; };
    const auto endStatus = [] { return g_ended ? g_endStatus : 0; };
    // The mode is known from the start: an unattended run that is closed
    // (a signal) while the port and the modem are still being set up ends
    // with its failure status, not with the status of success.
    splitCommandLine(commandLine);
    // 1. One copy per user.
    g_instance = std::make_unique<SingleCopyLock>(QStringLiteral("nmbrterm.lock"));
    switch (g_instance->Acquire()) {
    case SingleCopyLock::Acquired:
        break;
    case SingleCopyLock::HeldByAnother:
        g_instance.reset();
        MsgBox::Show(QStringLiteral("STORMEYE Online session already active on your system."), MsgBox::Information,
                     QStringLiteral(" "));
        return AnotherCopyRunning;
    case SingleCopyLock::CannotCreate:
        // No other copy is known to run: say why this one cannot guard
        // against a second, and go on.
        MsgBox::Show(g_instance->Reason()
                         + QStringLiteral("\n\nA second copy of STORMEYE Online will not be noticed."),
                     MsgBox::Exclamation);
        g_instance.reset();
        break;
    }
    MWSCRIPT::SetStopHandler(&stopProgram);
    MWPort::SetEndHandler([] { EndProgram(0); });
    MWMODEM1::SetPortSettingsLoader(&MWPort::LoadPortSettings);
    // 2. The program folder becomes current.
    AppPaths::EnterProgramFolder();
    // 3. The settings; this makes and loads the main window.
    LoadAppSettings();
    Form1* form = g_form;
    CommControl* comm = form->Comm1();
    // 4. No input while the port and the modem are set up.
    form->setEnabled(false);
    // An unattended run has nobody to answer the first set-up's dialogs:
    // without the settings they make, it ends as not set up.
    if (UnattendedRun(commandLine)
        && (!MWPort::PortSettingsStored(comm) || !MWTerm::TerminalSettingsStored(comm)
            || !MWMODEM1::ModemStored(comm))) {
        MsgBox::Show(QStringLiteral("STORMEYE Online is not set up yet: the port, terminal or modem settings are "
                                    "missing. Start nmbrterm once without \",auto\" to set them up."),
                     MsgBox::Critical, QStringLiteral("Error"));
        EndProgram(static_cast<int>(Form1::RetrievalOutcome::NotSetUp));
        return static_cast<int>(Form1::RetrievalOutcome::NotSetUp);
    }
    // 5. The terminal's settings.
    MWTerm::LoadTerminalSettings(comm);
    if (endedMeanwhile())
        return endStatus();
    // 6.-7. Sized and shown.
    SizeMainWindow();
    form->show();
    form->repaint();
    DoEvents::Yield();
    if (endedMeanwhile())
        return endStatus();
    // 8. The port's settings (opens the port). A first set-up the user
    // gives up ends the program.
    MWPort::LoadPortSettings(comm);
    if (MWPort::EndRequested() || endedMeanwhile())
        return endStatus();
    // 9. The modem.
    MWMODEM1::InitModem(comm);
    if (MWPort::EndRequested() || endedMeanwhile())
        return endStatus();
    // 10.-11.
    form->setEnabled(true);
    form->setMenuChecked(QStringLiteral("MComm_3"), comm->PortOpen());
    // 12. The caption.
    form->setWindowTitle(QStringLiteral("STORMEYE ONLINE: COM") + QString::number(comm->CommPort())
                         + QStringLiteral(":") + comm->Settings().toUpper());
    // 13.
    comm->setFocus();
    // 14. The command line: user, then mode after the first comma. Nothing is trimmed.
    splitCommandLine(commandLine);
    if (!commandLine.isEmpty())
        UserName = StartUser;
    // 15. The sign-on decision; an unattended run reads nothing from the database.
    if (commandLine.isEmpty() || StartMode != QLatin1String("auto")) {
        QString problem;
        if (!readSignOnRequired(&SignOnRequired, &problem)) {
            // Without the system database nobody can be let in.
            MsgBox::Show(QStringLiteral("The system database cannot be read: ") + problem, MsgBox::Critical,
                         QStringLiteral("System Error"));
            EndProgram(1);
            return 1;
        }
        if (SignOnRequired != 0) {
            SESIGNON signOn(form);
            signOn.exec();
            if (endedMeanwhile())
                return endStatus();
            if (SignOnCancelled != 0) {
                EndProgram(1);
                return 1;
            }
            if (UpdatePrivilege == 0) {
                MsgBox::Beep();
                MsgBox::Show(QStringLiteral("Update privledges required to use STORMEYE Online"),
                             MsgBox::Information, QStringLiteral("Invalid User"));
                EndProgram(1);
                return 1;
            }
        } else if (commandLine.isEmpty()) {
            UserName = QStringLiteral("ADMIN");
        }
    }
    // 16. An unattended run.
    if (StartMode == QLatin1String("auto")) {
        DataZipName = QStringLiteral("NMBR.ZIP");
        form->Timer1()->start();
    }
    // 17.
    return -1;
}

void LoadAppSettings()
{
    if (!g_form) {
        auto* form = new Form1;
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        g_form = form;
        form->Form_Load();
    }
    Form1* form = g_form;
    const ProfileFile ini = settingsFile();
    // 1.-2. Position, as 16-bit values.
    const int top = ToInt16(ini.readInt(kApplication, QStringLiteral("Top"), Twips::FromPixels(form->y())));
    form->move(form->x(), Twips::ToPixels(top));
    const int left = ToInt16(ini.readInt(kApplication, QStringLiteral("Left"), Twips::FromPixels(form->x())));
    form->move(Twips::ToPixels(left), form->y());
    // 3.-5. The transfer folders; their names keep their case. A folder's
    // name is read whole, however long: a program folder deep in the file
    // system (longer than the 255 characters the old profile buffer held)
    // must not come back cut to a folder elsewhere, which would then be
    // made and receive the archives the retrieval looks for in temp.
    const auto folder = [&](const QString& key) {
        QString dir = ini.readString(kApplication, key, AppPaths::ProgramFolder(), PATH_MAX + 1);
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir;
    };
    DownloadDir = folder(QStringLiteral("Download Directory"));
    UploadDir = folder(QStringLiteral("Upload Directory"));
    MWXfer::MWSetTransferDirs(DownloadDir, UploadDir);
    // 6.-7. The file-exists policies.
    ZmodemOption = ToInt16(ini.readInt(kApplication, QStringLiteral("Zmodem Options"), 0));
    TransferOption = ToInt16(ini.readInt(kApplication, QStringLiteral("Transfer Options"), 0));
    // A number no option has (a hand-edited file) counts as a missing key:
    // the transfer options showed no choice for it while every download
    // overwrote the file it found.
    if (ZmodemOption < 0 || ZmodemOption > 3)
        ZmodemOption = 0;
    if (TransferOption < 0 || TransferOption > 2)
        TransferOption = 0;
    // 8. Automatic Zmodem receive: four characters are read ("Fals").
    const QString autoZ = ini.readString(kApplication, QStringLiteral("Auto ZModem"), QStringLiteral("False"), 5);
    const bool autoOn = autoZ == QLatin1String("-1") || autoZ == QLatin1String("True");
    form->Comm1()->setAutoZmodem(autoOn);
    form->setMenuChecked(QStringLiteral("MTransfer_5"), autoOn);
    // 9. The macro buttons. The key names come as one buffer of 256
    // characters, each name ended by NUL; a longer list is cut.
    QString names;
    for (const QString& key : ini.keys(kButtons))
        names += key + QChar(0);
    if (names.size() > 254)
        names = names.left(254);
    QString nul(QChar(0));
    std::int16_t position = 0;
    do {
        const QString key = GetToken(position, names, nul);
        const qsizetype dash = key.indexOf(QLatin1Char('-'));
        if (dash < 0)
            continue;
        int digits = 0;
        while (digits < key.size() && key.at(digits).isDigit() && key.at(digits).unicode() < 128)
            ++digits;
        const int n = digits > 0 && digits <= 5 ? key.left(digits).toInt() : 0;
        if (n < 1 || n > Form1::MacroButtons)
            continue;
        QString caption = key.mid(dash + 1);
        while (caption.startsWith(QLatin1Char(' ')))
            caption.remove(0, 1);
        form->Btn(n - 1)->setText(caption);
        QString text = ini.readString(kButtons, key, QString(), 256);
        const qsizetype tilde = text.indexOf(QLatin1Char('~'));
        if (tilde >= 0)
            text = text.left(tilde) + kCrLf;
        form->setBtnTag(n - 1, text);
    } while (position != 0);
}

void SaveAppSettings()
{
    Form1* form = g_form;
    if (!form)
        return;
    ProfileFile ini = settingsFile();
    // Every write is tried; those that fail are reported together.
    QStringList failed;
    const auto write = [&](const QString& section, const QString& key, const QString& value) {
        if (!ini.writeString(section, key, value))
            failed << ini.lastError();
    };
    write(kApplication, QStringLiteral("Top"), ProfileNumber(Twips::FromPixels(form->y())));
    write(kApplication, QStringLiteral("Left"), ProfileNumber(Twips::FromPixels(form->x())));
    write(kApplication, QStringLiteral("Download Directory"), DownloadDir);
    write(kApplication, QStringLiteral("Upload Directory"), UploadDir);
    write(kApplication, QStringLiteral("Zmodem Options"), ProfileNumber(ZmodemOption));
    write(kApplication, QStringLiteral("Transfer Options"), ProfileNumber(TransferOption));
    write(kApplication, QStringLiteral("Auto ZModem"),
          form->Comm1()->AutoZmodem() ? QStringLiteral("True") : QStringLiteral("False"));
    for (int i = 0; i < Form1::MacroButtons; ++i) {
        const QString tag = form->BtnTag(i);
        if (tag.isEmpty())
            continue;
        CrLfPosition = QString::number(tag.indexOf(kCrLf) + 1);
        QString value = tag;
        if (CrLfPosition != QLatin1String("0"))
            value = tag.left(CrLfPosition.toInt() - 1) + QLatin1Char('~');
        write(kButtons, QString::number(i + 1) + QStringLiteral(" - ") + form->Btn(i)->text(), value);
    }
    if (!failed.isEmpty())
        MsgBox::Show(QStringLiteral("The settings could not all be saved:\n") + failed.join(QLatin1Char('\n')),
                     MsgBox::OKOnly | MsgBox::Exclamation);
}

QString GetToken(std::int16_t& position, QString& text, QString& delimiter)
{
    const int length = static_cast<int>(text.size());
    if (position < 1)
        position = 1;
    qsizetype place = text.indexOf(delimiter, position - 1);
    if (place < 0 || delimiter.isEmpty())
        place = delimiter.isEmpty() ? position - 1 : length;
    // place is 0-based here; the delimiter's 1-based place is place + 1.
    QString token = text.mid(position - 1, place - (position - 1));
    while (token.startsWith(QLatin1Char(' ')))
        token.remove(0, 1);
    const int next = static_cast<int>(place) + 2;
    position = static_cast<std::int16_t>(next > length ? 0 : next);
    return token;
}

void SizeMainWindow()
{
    if (g_form)
        g_form->SizeMainWindow();
}

}  // namespace COMMDESK1
