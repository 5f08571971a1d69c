// The main window's terminal: the communications event of Comm1, the
// automatic Zmodem receive, naming received files under the file-exists
// policy, and the keys typed into the terminal and the window.
#include "Form1.h"

#include "AppPaths.h"
#include "COMMDESK1.h"
#include "MWSCRIPT.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"
#include "transfer/XferEngine.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>

using namespace RodezOdaz;

namespace {

// Status texts of the communications events other than data and transfers.
QString eventText(CommControl* c, short code)
{
    switch (code) {
    case CommControl::comEvCTS:
        return c->CTSHolding() ? QStringLiteral("CTS has gone HIGH") : QStringLiteral("CTS has gone LOW");
    case CommControl::comEvDSR:
        return c->DSRHolding() ? QStringLiteral("DSR has gone HIGH") : QStringLiteral("DSR has gone LOW");
    case CommControl::comEvCD:
        return c->CDHolding() ? QString() : QStringLiteral("Carrier has gone LOW");
    case CommControl::comEvRing: return QStringLiteral("The Phone is ringing");
    case CommControl::comEvEOF: return QStringLiteral("End of file Detected");
    case CommControl::comEventBreak: return QStringLiteral("Break Detected");
    case CommControl::comEventCTSTO: return QStringLiteral("CTS Timeout");
    case CommControl::comEventDSRTO: return QStringLiteral("DSR Timeout");
    case CommControl::comEventFrame: return QStringLiteral("Framing Error");
    case CommControl::comEventRxTimeout: return QStringLiteral("Input Timeout");
    case CommControl::comEventOverrun: return QStringLiteral("Overrun Error");
    case CommControl::comEventCDTO: return QStringLiteral("Carrier Detect Timeout");
    case CommControl::comEventRxOver: return QStringLiteral("Receive Overflow");
    case CommControl::comEventTxFull: return QStringLiteral("Transmit Buffer Overflow");
    default: return QString();
    }
}

// A link counts too, also one whose target is missing: the received file is
// never written through it, so its name is taken as it is by a file.
bool exists(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// The name with its last character replaced by a number, from 1 on, until
// no file of that name exists.
QString renamed(const QString& name)
{
    const QString stem = name.left(name.size() - 1);
    for (int d = 1;; ++d) {
        const QString candidate = stem + QString::number(d);
        if (!exists(candidate))
            return candidate;
    }
}

}  // namespace

void Form1::Comm1_OnComm()
{
    const short code = m_comm->CommEvent();
    QString text;
    switch (code) {
    case CommControl::comEvReceive: {
        const QString data = m_comm->Input();
        MWSCRIPT::RecordIn(data);
        m_comm->setDisp(data);
        break;
    }
    case CommControl::comEvZmodemStart:
        autoReceive();
        break;
    case CommControl::comEvXferStatus:
        transferStatus(text);
        break;
    default:
        text = eventText(m_comm, code);
        break;
    }
    if (!text.isEmpty())
        COMMDESK1::ShowStatus(text);
}

void Form1::autoReceive()
{
    // A transfer that is set up already, or a running script, keeps the line.
    if (MW_TransferType != 0 || ScriptRunning != False16)
        return;
    MW_TransferType = XferDownload;
    TransferProtocol = CommControl::Zmodem;
    m_comm->setXferProtocol(CommControl::Zmodem);
    m_comm->setXferStatusDialog(1);
    if (Recording != False16) {
        RecordScriptStep(QStringLiteral("PROTOCOL"), QStringLiteral("ZMODEM"));
        RecordScriptStep(QStringLiteral("DOWNLOAD"), QString());
    }
    m_transfer.fileName.clear();
    m_comm->setDownload(QString());
}

void Form1::transferStatus(QString& text)
{
    const short status = m_comm->XferStatus();
    text = QString::fromLatin1(Xfer::statusText(static_cast<Xfer::Status>(status)));
    switch (status) {
    case Xfer::Transferring:
        if (m_transfer.lastStatus == Xfer::Transferring)
            text.clear();
        break;
    case Xfer::Skipping:
    case Xfer::Aborted:
    case Xfer::FileTransferred:
        m_transfer.fileName.clear();
        break;
    case Xfer::Successful:
    case Xfer::Unsuccessful:
        MW_TransferType = 0;
        // The transfer is over: the next one names its files afresh.
        m_transfer.fileName.clear();
        break;
    case Xfer::PreparingFile:
        if (MW_TransferType == XferDownload && m_transfer.fileName.isEmpty()) {
            m_transfer.fileName = nameReceivedFile();
            m_comm->setXferFileName(m_transfer.fileName);
        }
        break;
    default:
        break;
    }
    m_transfer.lastStatus = m_comm->XferStatus();
}

QString Form1::nameReceivedFile()
{
    QString name = m_comm->XferFileName();
    // A retrieval's archive comes into temp, where the retrieval looks for
    // it and unpacks it, whatever folder the user chose for downloads.
    const QString folder =
        m_retrieving ? AppPaths::ProgramFolder() + QStringLiteral("temp/") : COMMDESK1::DownloadDir;
    if (TransferProtocol >= CommControl::YmodemBatch)
        name = folder + Xfer::safeFileName(name.toUtf8());
    if (!exists(name))
        return name;
    if (TransferProtocol == CommControl::Zmodem) {
        std::int16_t option = COMMDESK1::ZmodemOption;
        if (option == 0) {
            // Resume only a file with the incoming file's date and time.
            const QDateTime incoming = m_comm->XferFileDateTime();
            const QDateTime present = QFileInfo(name).lastModified();
            if (!incoming.isValid() || incoming.toSecsSinceEpoch() != present.toSecsSinceEpoch())
                option = 2;
        }
        switch (option) {
        case 0: m_comm->setXferStatus(10); break;
        case 1: m_comm->setXferStatus(Xfer::Skipping); break;
        case 2: name = renamed(name); break;
        default: break;
        }
    } else {
        switch (COMMDESK1::TransferOption) {
        case 0: m_comm->setXferStatus(Xfer::Aborted); break;
        case 1: name = renamed(name); break;
        default: break;
        }
    }
    return name;
}

void Form1::Comm1_KeyDown(short keyCode, short shift)
{
    const bool shiftHeld = (shift & 1) != 0;
    const bool ctrlHeld = (shift & 2) != 0;
    switch (keyCode) {
    case 33:
        MWXfer::Upload(m_comm);
        break;
    case 34:
        MWXfer::Download(m_comm);
        break;
    case 45:
        if (shiftHeld) {
            sendClipboard();
        } else if (ctrlHeld && m_comm->SelLength() != 0) {
            const QString sel = m_comm->SelText();
            QApplication::clipboard()->setText(sel.left(sel.size() - 1));
        }
        break;
    case 46:
        if (m_comm->SelLength() != 0) {
            if (shiftHeld) {
                const QString sel = m_comm->SelText();
                QApplication::clipboard()->setText(sel.left(sel.size() - 1));
            }
            m_comm->setSelLength(0);
        }
        break;
    default:
        break;
    }
}

// The clipboard's text down the line (Shift+Insert and the Edit menu's
// Paste). Text that other programs put on the clipboard ends its lines with
// a line feed alone; each such line goes out ended with CR LF, as the lines
// of text copied from the terminal itself are, so that a host that ends a
// line at CR sees every line and not one long one.
void Form1::sendClipboard()
{
    QString text = QApplication::clipboard()->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            text.insert(i++, QLatin1Char('\r'));
    }
    m_comm->setOutput(text);
}

void Form1::Comm1_KeyPress(short keyAscii)
{
    const QString ch(QChar(static_cast<ushort>(static_cast<unsigned char>(keyAscii))));
    if (m_comm->AutoProcess() == 0)
        m_comm->setOutput(ch);   // a failed send is passed over
    if (keyAscii == 27)
        CancelRequested = True16;
    MWSCRIPT::RecordOut(ch);
}

void Form1::Comm1_SendNewLine() { m_comm->setOutput(QStringLiteral("\r\n")); }

void Form1::Comm1_Bell() { MsgBox::Beep(); }

void Form1::Form_Click() { m_comm->setFocus(); }

void Form1::SendKeyToPort(const QString& text)
{
    m_comm->setFocus();
    if (m_comm->PortOpen())
        m_comm->setOutput(text);
}

void Form1::keyPressEvent(QKeyEvent* e)
{
    // While a menu is open or the menu bar has the keyboard, the keys are
    // the menus': one that chooses nothing there is passed up to the window,
    // but it was not typed at the line.
    if (QApplication::activePopupWidget() || menuBar()->hasFocus()) {
        e->accept();
        return;
    }
    // Characters typed while the window itself, not the terminal, has the keyboard.
    if (!e->text().isEmpty()) {
        SendKeyToPort(e->text());
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void Form1::mousePressEvent(QMouseEvent* e)
{
    QMainWindow::mousePressEvent(e);
    Form_Click();
}
