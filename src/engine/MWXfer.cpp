#include "MWXfer.h"

#include "COMMCTRL.h"
#include "COMMDESK1Vars.h"
#include "DoEvents.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "ReceiveOff.h"
#include "StatusSink.h"
#include "comm/CommControl.h"
#include "ui_MWXfer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QShowEvent>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

using namespace RodezOdaz;

namespace {

MWXfer* g_instance = nullptr;
MWXfer::FileResponder g_fileResponder;

// A pattern whose letters match either case: "*.TXT" -> "*.[tT][xX][tT]".
QString AnyCasePattern(const QString& pattern)
{
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString out;
    for (QChar c : pattern) {
        const QChar lo = c.toLower(), up = c.toUpper();
        if (c.isLetter() && lo != up)
            out += QLatin1Char('[') + lo + up + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

bool HasWildcard(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// The whole text when it is one name in double quotes, without them.
QString Unquoted(const QString& text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))
        && text.count(QLatin1Char('"')) == 2)
        return text.mid(1, text.size() - 2);
    return text;
}

// Checks one transfer folder (ending in "/") and creates it when it is
// missing one level below an existing folder.
void CheckTransferDir(const QString& dir)
{
    QString path = dir;
    if (path.size() > 1)
        path.chop(1);
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            MsgBox::Show(path + QStringLiteral("\n\nA file by this name exists. Cannot use it as a transfer directory."));
        return;
    }
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
        QString parent = QFileInfo(path).path();
        struct stat pst {};
        const bool parentIsDir = err == ENOENT && ::stat(QFile::encodeName(parent).constData(), &pst) == 0
                                 && S_ISDIR(pst.st_mode);
        if (!parentIsDir) {
            MsgBox::Show(QStringLiteral("Path not found! Can only create a directory one level deep."));
            return;
        }
        MsgBox::Show(dir + QStringLiteral("\nwill be created"), MsgBox::Exclamation);
        if (!QDir().mkdir(path))
            MsgBox::Show(dir + QStringLiteral("\ncould not be created!"));
        return;
    }
    // Anything else (no permission to look, a loop of links, a name too long):
    // the legacy program's "Path/File access error".
    MsgBox::Show(QStringLiteral("Run-time error 75:\n\nPath/File access error"));
}

// The dialog's mode is also what the main window reads as the transfer in
// hand: the automatic Zmodem receive starts only while it is 0. A showing
// that hands nothing to the control (Cancel, the plain-text entry, the
// protocol alone) leaves no transfer pending: the mode of a transfer still
// running on the line, else 0. A transfer handed on ends with its own
// statuses (the main window puts the mode back to 0 then).
class DialogMode {
public:
    DialogMode(CommControl* control, Int16 mode) : m_control(control), m_before(MW_TransferType)
    {
        MW_TransferType = mode;
    }
    ~DialogMode()
    {
        if (!m_handedOn)
            MW_TransferType = m_control && m_control->XferActive() ? m_before : Int16(0);
    }
    DialogMode(const DialogMode&) = delete;
    DialogMode& operator=(const DialogMode&) = delete;
    void handedOn() { m_handedOn = true; }

private:
    CommControl* m_control;
    Int16 m_before;
    bool m_handedOn = false;
};

// A transfer the control refused to start (port closed, a transfer running):
// the control's own error, so the user is not left waiting for nothing.
void ReportRefusal(CommControl* control, bool started)
{
    if (!started && !control->LastError().isEmpty())
        MsgBox::Show(control->LastError(), MsgBox::Critical);
}

// The real open-file dialog.
std::optional<QStringList> RunFileDialog(const MWXfer::FileRequest& req)
{
    QFileDialog dlg(QApplication::activeWindow(), req.title);
    if (!req.folder.isEmpty() && QFileInfo(req.folder).isDir())
        dlg.setDirectory(req.folder);
    if (!req.nameFilter.isEmpty()) {
        dlg.setNameFilters(req.nameFilter.split(QStringLiteral(";;")));
        dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    }
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(req.multiSelect ? QFileDialog::ExistingFiles
                    : req.mustExist ? QFileDialog::ExistingFile
                                    : QFileDialog::AnyFile);
    if (!req.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(req.defaultSuffix);
    if (!req.fileName.isEmpty())
        dlg.selectFile(req.fileName);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.selectedFiles();
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

MWXfer::MWXfer(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::MWXfer>())
{
    ui->setupUi(this);
    // Form_Load: the protocol list, then centre the window.
    ui->CmbProtocol->addItems(ProtocolEntries());
    COMMCTRL::CenterForm(this);

    connect(ui->CmbProtocol, &QComboBox::currentIndexChanged, this, [this](int) { CmbProtocol_Click(); });
    connect(ui->CmdBrowse, &QPushButton::clicked, this, [this] { CmdBrowse_Click(); });
    connect(ui->TxtFilename, &QLineEdit::textChanged, this, [this](const QString& t) { TxtFilename_Change(t); });
    connect(ui->CmdOkCancel_0, &QPushButton::clicked, this, [this] { CmdOkCancel_Click(0); });
    connect(ui->CmdOkCancel_1, &QPushButton::clicked, this, [this] { CmdOkCancel_Click(1); });
}

MWXfer::~MWXfer()
{
    if (g_instance == this)
        g_instance = nullptr;
}

MWXfer* MWXfer::Instance()
{
    if (!g_instance)
        g_instance = new MWXfer();
    return g_instance;
}

const QStringList& MWXfer::ProtocolEntries()
{
    static const QStringList l = {"Xmodem-Checksum", "Xmodem-CRC", "Xmodem-1K", "Ymodem-Batch", "Ymodem-G",
                                  "Zmodem", "Kermit", "CompuServe B+", "ASCII"};
    return l;
}

QString MWXfer::ScriptProtocolName(int position)
{
    static const char* const names[] = {"XMODEM-CHECKSUM", "XMODEM-CRC", "XMODEM-1K", "YMODEM-BATCH", "YMODEM-G",
                                        "ZMODEM", "KERMIT", "COMPUSERVE", "ASCII"};
    if (position < 0 || position >= ProtocolCount)
        return QString();
    return QString::fromLatin1(names[position]);
}

int MWXfer::position() const { return ui->CmbProtocol->currentIndex(); }

void MWXfer::setNameControlsEnabled(bool on)
{
    ui->LblFolder->setEnabled(on);
    ui->LblPath->setEnabled(on);
    ui->LblFilename->setEnabled(on);
    ui->TxtFilename->setEnabled(on);
    ui->CmdBrowse->setEnabled(on);
}

void MWXfer::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        Form_Activate();
}

void MWXfer::Form_Activate()
{
    DialogOK = true;
    QString shown = TransferDir;
    if (shown.size() >= 2 && shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    ui->LblPath->setText(shown);

    ui->TxtFilename->clear();
    setNameControlsEnabled(true);
    ui->LblProtocol->setEnabled(true);
    ui->CmbProtocol->setEnabled(true);
    ui->CmdOkCancel_0->setEnabled(true);

    switch (MW_TransferType) {
    case XferDownload:
        setWindowTitle(QStringLiteral("Receive File"));
        ui->TxtFilename->setFocus();
        break;
    case XferUpload:
        setWindowTitle(QStringLiteral("Send File"));
        ui->TxtFilename->setFocus();
        break;
    case XferSetProtocol:
        setWindowTitle(QStringLiteral("Set Protocol"));
        setNameControlsEnabled(false);
        ui->CmbProtocol->setFocus();
        break;
    default: break;
    }

    int p = ActiveComm ? ActiveComm->XferProtocol() : 0;
    if (p < 0 || p > PosCompuServe)
        p = 0;
    {
        const QSignalBlocker block(ui->CmbProtocol);
        ui->CmbProtocol->setCurrentIndex(p);
    }
    CmbProtocol_Click();
}

void MWXfer::CmbProtocol_Click()
{
    const int p = position();
    bool off = false;
    if (MW_TransferType == XferDownload)
        off = p >= 3 && p <= PosCompuServe;
    else if (MW_TransferType == XferUpload)
        off = p == PosCompuServe;
    else
        return;
    if (off) {
        setNameControlsEnabled(false);
        ui->TxtFilename->clear();
        TransferFile.clear();
    } else {
        setNameControlsEnabled(true);
    }
}

void MWXfer::CmdBrowse_Click()
{
    const int p = position();
    QString title, filter, ext, name;
    Int16 flags = 0;
    if (MW_TransferType == XferDownload) {
        title = QStringLiteral("Receive File");
    } else if (MW_TransferType == XferUpload) {
        title = QStringLiteral("Send File");
        if (p != PosCompuServe) {
            ext = QStringLiteral("ZIP");
            filter = QStringLiteral("PKWare Zip Files|*.ZIP|All Files|*.*||");
            name = QStringLiteral("*.ZIP");
            flags = (p >= 3 && p <= 6) ? 4608 : 4096;
        }
    }
    QString result = GetFileName(filter, ext, name, title, flags);
    if (result.isEmpty())
        return;
    if (result.endsWith(QLatin1String(".*")))
        result.chop(2);

    // Several files: the folder, a blank and the quoted names. One file: its
    // full name, split at the last "/".
    QString folder, names;
    const int quote = result.indexOf(QLatin1Char('"'));
    if (quote > 0 && result.at(quote - 1) == QLatin1Char(' ')) {
        folder = result.left(quote - 1);
        names = result.mid(quote);
    } else {
        const int slash = result.lastIndexOf(QLatin1Char('/'));
        folder = slash >= 0 ? result.left(slash) : QString();
        names = slash >= 0 ? result.mid(slash + 1) : result;
        if (slash == 0)
            folder = QStringLiteral("/");
    }
    TransferDir = folder;
    ui->LblPath->setText(TransferDir);
    ui->TxtFilename->setText(names);
    ui->CmdOkCancel_0->setFocus();
}

void MWXfer::TxtFilename_Change(const QString& text) { m_dialogFileName = text; }

void MWXfer::CmdOkCancel_Click(int index)
{
    if (index == 1) {
        DialogOK = false;
        done(QDialog::Rejected);
        return;
    }
    const int p = position();
    const bool needName = (MW_TransferType == XferDownload && (p <= 2 || p == PosAscii))
                          || (MW_TransferType == XferUpload && p != PosCompuServe);
    if (needName && ui->TxtFilename->text().isEmpty()) {
        MsgBox::Show(QStringLiteral("You must enter a filename!"), MsgBox::OKOnly);
        return;
    }
    if (p >= 0 && p <= PosCompuServe) {
        if (ActiveComm)
            ActiveComm->setXferProtocol(static_cast<short>(p));
        m_tag = QStringLiteral("X");
    } else {
        m_tag = QStringLiteral("ASCII");
    }
    done(QDialog::Accepted);
}

void MWXfer::closeEvent(QCloseEvent* e)
{
    // The close box only hides the window; DialogOK keeps the True that
    // the activation gave it, as the legacy dialogs had it.
    e->accept();
    done(QDialog::Accepted);
}

void MWXfer::reject()
{
    // Esc is the Cancel button.
    CmdOkCancel_Click(1);
}

// ---------------------------------------------------------------------------
// Operations

void MWXfer::Download(CommControl* control)
{
    MWXfer* w = Instance();
    ActiveComm = control;
    TransferDir = COMMDESK1::DownloadDir;
    DialogMode mode(control, XferDownload);
    w->exec();
    if (!DialogOK)
        return;
    TransferFile = w->ui->TxtFilename->text();
    if (w->position() == PosAscii) {
        MsgBox::Show(QStringLiteral("To download an ASCII file, turn capture on"), MsgBox::OKOnly);
        return;
    }
    if (!control)
        return;
    TransferProtocol = control->XferProtocol();
    if (TransferProtocol >= 0 && TransferProtocol <= 2 && TransferFile.isEmpty())
        return;
    if (Recording) {
        RecordScriptStep(QStringLiteral("PROTOCOL"), ScriptProtocolName(TransferProtocol));
        RecordScriptStep(QStringLiteral("DOWNLOAD"), TransferFile);
    }
    control->setXferStatusDialog(1);
    // A name without a folder is received into the folder the dialog shows
    // (the download folder, or the one the user browsed to), not into the
    // program's current folder.
    QString name = Unquoted(TransferFile);
    const QString shown = w->ui->LblPath->text();
    if (!name.isEmpty() && !IsAbsoluteName(name) && !shown.isEmpty())
        name = WithSlash(shown) + name;
    mode.handedOn();
    ReportRefusal(control, control->setDownload(name));
}

void MWXfer::Upload(CommControl* control)
{
    MWXfer* w = Instance();
    ActiveComm = control;
    DialogMode mode(control, XferUpload);
    TransferDir = COMMDESK1::UploadDir;
    w->exec();
    if (!DialogOK)
        return;
    const int p = w->position();
    if (control && p >= 0 && p <= PosCompuServe)
        control->setXferProtocol(static_cast<short>(p));
    TransferProtocol = static_cast<Int16>(p);
    if (control)
        control->setXferStatusDialog(1);
    const QString names = w->ui->TxtFilename->text();
    const QString folder = WithSlash(w->ui->LblPath->text());

    if (p == PosAscii) {
        ShowScriptStatus(StPlainText, QStringLiteral("Sending ASCII File"));
        // One file, named relative to the folder the dialog shows.
        QString name = names.trimmed();
        if (name.startsWith(QLatin1Char('"'))) {
            const QStringList l = SplitNames(name);
            name = l.isEmpty() ? QString() : l.first();
        }
        const QString path = IsAbsoluteName(name) ? name : folder + name;
        AsciiSend(control, path, false);
        switch (LastResult) {
        case FileSentOK: StatusSink::Show(QStringLiteral("File Transferred Successfully")); break;
        case FileNotFound: StatusSink::Show(QStringLiteral("File Not Found")); break;
        case ErrorReadingFile:
        case AsciiSendStalled: StatusSink::Show(QStringLiteral("Error Reading ") + path); break;
        case CanceledByUser:
        case CarrierLost:
        case PortNotOpen:
        case ControlNotAccessible: StatusSink::Show(ResultMessage()); break;
        default: StatusSink::Show(QString()); break;
        }
        return;
    }
    if (!control)
        return;
    if (Recording)
        RecordScriptStep(QStringLiteral("PROTOCOL"), ScriptProtocolName(p));

    QStringList full;
    for (const QString& n : SplitNames(names, folder))
        full << (IsAbsoluteName(n) ? n : folder + n);
    for (const QString& f : full)
        if (Recording)
            RecordScriptStep(QStringLiteral("UPLOAD"), f);
    if (full.isEmpty() && p != PosCompuServe)
        return;  // blanks for a name: nothing to send
    mode.handedOn();
    if (full.size() > 1)
        ReportRefusal(control, control->setUploadList(full));
    else if (full.size() == 1)
        ReportRefusal(control, control->setUpload(full.first()));
    else
        ReportRefusal(control, control->setUpload(QString()));  // the host names the file
}

bool MWXfer::MWSetProtocol(CommControl* control)
{
    MWXfer* w = Instance();
    ActiveComm = control;
    if (control) {
        const int p = control->XferProtocol();
        const QSignalBlocker block(w->ui->CmbProtocol);
        w->ui->CmbProtocol->setCurrentIndex(p >= 0 && p <= PosCompuServe ? p : 0);
    }
    DialogMode mode(control, XferSetProtocol);
    w->exec();
    if (!DialogOK)
        return false;
    const int p = w->position();
    bool result = false;
    if (p == PosAscii)
        result = true;
    else if (control && p >= 0)
        control->setXferProtocol(static_cast<short>(p));
    if (Recording)
        RecordScriptStep(QStringLiteral("PROTOCOL"), ScriptProtocolName(p));
    return result;
}

QString MWXfer::GetFileName(const QString& filter, const QString& defaultExt, const QString& fileName,
                            const QString& title, Int16 flags)
{
    MWXfer* w = Instance();
    FileRequest req;
    req.title = title;
    req.nameFilter = QtNameFilter(filter);
    req.defaultSuffix = defaultExt;
    w->m_dialogFileName = fileName;
    req.fileName = HasWildcard(fileName) ? QString() : fileName;
    req.folder = TransferDir;
    req.flags = static_cast<std::uint16_t>(flags);
    req.multiSelect = (req.flags & OfnAllowMultiSelect) != 0;
    req.mustExist = (req.flags & OfnFileMustExist) != 0 || req.multiSelect;

    const std::optional<QStringList> chosen = g_fileResponder ? g_fileResponder(req) : RunFileDialog(req);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return QString();

    QString result;
    if (!req.multiSelect || chosen->size() == 1) {
        // Linux names have no short form: the name as chosen.
        result = chosen->first();
    } else {
        result = QFileInfo(chosen->first()).path();
        for (const QString& f : *chosen)
            result += QStringLiteral(" \"") + QFileInfo(f).fileName() + QLatin1Char('"');
    }
    w->m_dialogFileName = result;
    if (ActiveComm)
        ActiveComm->setFocus();
    return result;
}

void MWXfer::SetFileResponder(FileResponder responder) { g_fileResponder = std::move(responder); }

QString MWXfer::QtNameFilter(const QString& legacyFilter)
{
    QStringList parts = legacyFilter.split(QLatin1Char('|'));
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pat : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << AnyCasePattern(pat.trimmed());
        filters << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

bool MWXfer::IsAbsoluteName(const QString& name) { return name.startsWith(QLatin1Char('/')); }

QString MWXfer::WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QStringList MWXfer::SplitNames(const QString& text, const QString& folder)
{
    QStringList names;
    if (!text.contains(QLatin1Char('"'))) {
        const QString whole = text.trimmed();
        if (whole.contains(QLatin1Char(' '))) {
            const QString path = IsAbsoluteName(whole) ? whole : WithSlash(folder.isEmpty() ? QStringLiteral(".") : folder) + whole;
            if (QFileInfo(path).isFile())
                return {whole};
        }
    }
    int i = 0;
    const int n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            const int end = text.indexOf(QLatin1Char('"'), i + 1);
            const QString name = end < 0 ? text.mid(i + 1) : text.mid(i + 1, end - i - 1);
            if (!name.isEmpty())
                names << name;
            i = end < 0 ? n : end + 1;
        } else {
            int end = i;
            while (end < n && text.at(end) != QLatin1Char(' ') && text.at(end) != QLatin1Char('"'))
                ++end;
            names << text.mid(i, end - i);
            i = end;
        }
    }
    return names;
}

void MWXfer::AsciiSend(CommControl* control, const QString& file, bool carrierCheck)
{
    if (!control) {
        LastResult = ControlNotAccessible;
        return;
    }
    if (!control->PortOpen()) {
        LastResult = PortNotOpen;
        return;
    }
    InitCommConstants();
    LastResult = 0;
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        LastResult = FileNotFound;
        return;
    }
    // An Esc typed while nothing waited, or one a cancelled script run left
    // set, must not abort this send before its first line.
    CancelRequested = 0;
    if (BusyCode != -1)
        BusyCode = BusyAsciiSend;
    ReceiveOff receiveOff(control);
    if (Recording) {
        RecordScriptStep(QStringLiteral("PROTOCOL"), QStringLiteral("ASCII"));
        RecordScriptStep(QStringLiteral("UPLOAD"), file);
    }

    // Stops the send when Esc asked for it or the carrier went, as a check
    // before each line and while the output drains.
    auto stopRequested = [&]() -> bool {
        if (carrierCheck && !control->CDHolding()) {
            LastResult = CarrierLost;
            return true;
        }
        if (CancelRequested || ShuttingDown) {
            CancelRequested = 0;
            LastResult = CanceledByUser;
            StatusSink::Show(QStringLiteral("Ascii Send Aborted"));
            return true;
        }
        return false;
    };
    // Reads one line ended by CR, LF or CR LF; false on a read error.
    auto readLine = [&f](QByteArray& line) -> bool {
        line.clear();
        char c;
        while (f.getChar(&c)) {
            if (c == '\n')
                return true;
            if (c == '\r') {
                char next;
                if (f.peek(&next, 1) == 1 && next == '\n')
                    f.getChar(&next);
                return true;
            }
            line += c;
        }
        return f.error() == QFileDevice::NoError;
    };

    // End of the file, found by reading (files of the kernel's virtual file
    // systems report a size of 0); a read that fails counts as an error.
    bool readFailed = false;
    auto atEnd = [&f, &readFailed]() -> bool {
        char c;
        const qint64 n = f.peek(&c, 1);
        if (n < 0 || (n == 0 && f.error() != QFileDevice::NoError))
            readFailed = true;
        return n <= 0;
    };

    for (;;) {
        if (stopRequested())
            break;
        const bool end = atEnd();
        if (readFailed) {
            LastResult = AsciiSendStalled;  // -107: the file cannot be read
            break;
        }
        if (end) {
            LastResult = FileSentOK;
            break;
        }
        QByteArray line;
        if (!readLine(line)) {
            LastResult = AsciiSendStalled;
            break;
        }
        if (line.isEmpty() && atEnd() && !readFailed) {
            LastResult = FileSentOK;
            break;
        }
        control->setOutputBytes(line + "\r\n");
        bool stopped = false;
        DoEvents::Yield();
        while (control->OutBufferCount() > 0) {
            if (stopRequested()) {
                stopped = true;
                break;
            }
            DoEvents::Wait(10);
        }
        if (stopped)
            break;
        if (atEnd() && !readFailed) {
            LastResult = FileSentOK;
            break;
        }
    }

    f.close();
    receiveOff.restore();
    BusyCode = 0;
}

void MWXfer::MWSetTransferDirs(QString& downloadDir, QString& uploadDir)
{
    downloadDir = WithSlash(downloadDir);
    uploadDir = WithSlash(uploadDir);
    CheckTransferDir(downloadDir);
    CheckTransferDir(uploadDir);
}
