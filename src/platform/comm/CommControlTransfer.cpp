// The file transfers of the control and the automatic Zmodem start.
//
// A transfer runs on the user-interface thread: the protocol engine
// (src/platform/transfer) is driven by the bytes the port delivers
// (transferFeed, which takes them away from the screen while a transfer
// runs), by a timer for its time-outs, and sends through writeToPort. Every
// step is reported in XferStatus and by the communications event 100,
// delivered synchronously. At step 2 ("Preparing File") of a receive the
// program may change XferFileName (a relative name is taken in the receive
// folder) and answer by writing 10 (resume), 5 (skip) or 6 (cancel) into
// XferStatus; the control acts on what the handler left.
//
// The receive folder is the name given to Download when that names a
// folder, else the current folder; a name from the sender is reduced to its
// base name, so it cannot leave that folder. Several names assigned to
// Upload one after another make one batch.
#include "CommControl.h"
#include "CommSides.h"

#include "transfer/XferDriver.h"
#include "transfer/XferFileHost.h"
#include "ui_XferStatusWindow.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>

#include <algorithm>

using namespace Xfer;

namespace {

const char* const kProtocolTitles[] = {"Xmodem-Checksum", "Xmodem-CRC", "Xmodem-1K", "Ymodem-Batch",
                                       "Ymodem-G", "Zmodem", "Kermit", "CompuServe B+"};

constexpr qint64 kProgressEventMs = 250;   // event 100 with step 4 at most this often
// The transfer window's count and rate, while the data flows, at most this
// often: each showing lays out and paints the window again.
constexpr qint64 kWindowCountMs = 1000;
// The transfer window shows at most about this many characters of a file name.
constexpr int kFileNameChars = 60;

}  // namespace

class CommTransferSide : public Link {
public:
    explicit CommTransferSide(CommControl* owner) : q(owner), m_driver(*this)
    {
        m_driver.onFinished = [this](short r) { finished(r); };
    }

    ~CommTransferSide() override
    {
        // The control is going away: stop the other side, report nothing.
        m_driver.onFinished = nullptr;
        if (m_host) {
            m_host->onStatus = nullptr;
            m_host->onProgress = nullptr;
        }
        if (m_driver.running())
            m_driver.cancel();
        delete m_window;
    }

    void send(const QByteArray& bytes) override { q->writeToPort(bytes); }
    qint64 queued() const override { return q->OutBufferCount(); }
    bool holdsBack() const override { return q->portHoldsOutput(); }
    qint64 lineRate() const override { return baud() / 10; }
    void setReadAhead(qint64 bytes) override { q->setReadBatch(static_cast<int>(std::min<qint64>(bytes, 1 << 20))); }
    qint64 aheadLimit() const override
    {
        // About a second of the line: "2400,N,8,1" takes 240 characters a second.
        const qint64 rate = lineRate();
        return rate > 0 ? std::min<qint64>(16384, rate) : 16384;
    }
    qint64 baud() const { return q->Settings().section(QLatin1Char(','), 0, 0).trimmed().toInt(); }

    bool running() const { return m_driver.running(); }

    bool start(Direction dir, const QString& name, const QStringList& files);
    void step(short s);
    Answer prepare(IncomingFile& f, QString& path);
    void finished(short result);
    // A transfer that could not start ends unsuccessful at once, so that a
    // program waiting for the end of it is not left waiting.
    void refused()
    {
        m_status = Unsuccessful;
        ++m_events;
        q->raiseEvent(CommControl::comEvXferStatus);
    }
    void showWindow();
    void updateWindow();

    CommControl* q;
    Driver m_driver;
    std::unique_ptr<FileHost> m_host, m_oldHost;
    short m_protocol = XmodemChecksum;
    short m_statusDialog = 0;
    short m_status = 0;
    bool m_inPrepare = false;
    int m_events = 0;   // events 100 raised so far
    Direction m_dir = Direction::Receive;
    QString m_fileName;
    QDateTime m_fileDate;
    qint64 m_fileSize = -1;
    qint64 m_done = 0;
    qint64 m_lastProgressEvent = -1;
    QElapsedTimer m_fileClock;
    QElapsedTimer m_windowShown;  // since the window last showed the transfer
    bool m_autoZmodem = false;
    QString m_failWhy;   // why a transfer the engine ended whole still failed
    QByteArray m_tail;
    QPointer<QDialog> m_window;
    Ui::XferStatusWindow m_ui;
};

CommTransferSide* makeTransferSide(CommControl* owner) { return new CommTransferSide(owner); }
void CommControl::TransferDeleter::operator()(CommTransferSide* p) const { delete p; }

bool CommTransferSide::start(Direction dir, const QString& name, const QStringList& files)
{
    auto host = std::make_unique<FileHost>();
    if (dir == Direction::Send) {
        host->setSendFiles(files);
        host->setReceiveFolder(QDir::currentPath());   // a file the receiver asks for (B+)
    } else {
        const QFileInfo given(name);
        const bool folder = !name.isEmpty() && (name.endsWith(QLatin1Char('/')) || given.isDir());
        host->setReceiveFolder(folder ? name : QDir::currentPath());
        if (m_protocol <= Xmodem1K)
            host->setFixedName(name);
    }
    host->onStatus = [this](Status s) { step(s); };
    host->onPrepare = [this](IncomingFile& f, QString& path) { return prepare(f, path); };
    // An error (a time-out, a damaged frame) comes without a new step: the
    // window shows the count at once.
    host->onNote = [this](const QString&) { updateWindow(); };
    host->onSendFile = [this](const OutgoingFile& f, const QString& path) {
        m_fileName = path;
        m_fileDate = f.modified;
        m_fileSize = f.size;
        m_done = 0;
        m_fileClock.start();
    };
    // The window shows the count with the next step, which comes at most
    // every quarter second while the data flows.
    host->onProgress = [this](qint64 done, qint64 total) {
        m_done = done;
        if (total >= 0)
            m_fileSize = total;
    };
    auto engine = makeEngine(m_protocol, dir, *host);
    if (!engine) {
        q->setLastError(QStringLiteral("The protocol %1 is not available").arg(kProtocolTitles[m_protocol]));
        return false;
    }
    m_dir = dir;
    m_failWhy.clear();
    m_fileName = dir == Direction::Receive ? name : QString();
    m_fileDate = QDateTime();
    m_fileSize = -1;
    m_done = 0;
    m_lastProgressEvent = -1;
    m_fileClock.start();
    m_oldHost = std::move(m_host);
    m_host = std::move(host);
    if (m_statusDialog == 1)
        showWindow();
    // Xmodem and Ymodem blocks carry every byte value as it is: XON and
    // XOFF in them must not be taken for flow control while they run.
    q->setFlowCharsAsData(m_protocol <= YmodemG);
    const int events = m_events;
    m_driver.start(std::move(engine));   // the engine's first steps are reported at once
    m_oldHost.reset();
    if (m_driver.running() && m_events == events) {
        // The engine waits for the other side first: say so, so that
        // XferStatus leaves 0 as soon as the transfer is under way.
        step(dir == Direction::Receive ? WaitingForFile : Starting);
    }
    return true;
}

void CommTransferSide::step(short s)
{
    if (s == Transferring) {
        const qint64 now = m_driver.now();
        if (m_status == Transferring && m_lastProgressEvent >= 0 && now - m_lastProgressEvent < kProgressEventMs)
            return;
        m_lastProgressEvent = now;
    } else {
        m_lastProgressEvent = -1;
    }
    if (s == Starting || s == PreparingFile)
        m_fileClock.start();
    const bool counting = s == Transferring && m_status == Transferring;
    m_status = s;
    if (!counting || !m_windowShown.isValid() || m_windowShown.elapsed() >= kWindowCountMs)
        updateWindow();
    ++m_events;
    q->raiseEvent(CommControl::comEvXferStatus);
}

Answer CommTransferSide::prepare(IncomingFile& f, QString& path)
{
    // For Xmodem the name is the one the program gave; for the batch
    // protocols it is the sender's name reduced to its base name.
    m_fileName = m_protocol <= Xmodem1K ? m_fileName : f.name;
    m_fileDate = f.modified;
    m_fileSize = f.size;
    m_done = 0;
    m_fileClock.start();
    m_status = PreparingFile;
    m_inPrepare = true;
    updateWindow();
    ++m_events;
    q->raiseEvent(CommControl::comEvXferStatus);
    m_inPrepare = false;
    path = m_fileName.isEmpty() ? f.name : m_fileName;
    switch (m_status) {
    case 10: return Answer::Resume;
    case Skipping: return Answer::Skip;
    case Aborted: return Answer::Cancel;
    default: return Answer::Receive;
    }
}

void CommTransferSide::finished(short result)
{
    q->setFlowCharsAsData(false);
    // A file of a batch that could not be read when its turn came (removed
    // or made unreadable after it was chosen) was passed over so that the
    // others still went; the batch as a whole did not go.
    m_failWhy.clear();
    if (result == Successful && m_dir == Direction::Send && m_host && !m_host->missing().isEmpty()) {
        result = Unsuccessful;
        m_failWhy = QStringLiteral("Cannot read %1").arg(m_host->missing().join(QStringLiteral(", ")));
    }
    m_status = result;
    updateWindow();
    if (m_window)
        m_window->hide();
    ++m_events;
    q->raiseEvent(CommControl::comEvXferStatus);
}

void CommTransferSide::showWindow()
{
    if (!m_window) {
        m_window = new QDialog(q->window());
        m_ui.setupUi(m_window);
        m_window->setModal(false);
        QObject::connect(m_ui.CmdCancel, &QPushButton::clicked, q, [this] { q->CancelTransfer(); });
        // Esc and the close box cancel as the button does: the window only
        // hidden, the transfer would go on with nothing left to stop it.
        QObject::connect(m_window, &QDialog::rejected, q, [this] {
            if (running())
                q->CancelTransfer();
        });
    }
    m_ui.LblProtocol->setText(QString::fromLatin1(kProtocolTitles[m_protocol]));
    updateWindow();
    m_window->show();
}

void CommTransferSide::updateWindow()
{
    if (!m_window || !m_window->isVisible())
        return;
    m_windowShown.start();
    // A long name (a deep folder, a sender's name of up to 255 bytes) is
    // shown shortened in the middle: at full length it widened the window
    // past the screen's edge, and its Cancel button with it.
    const QFontMetrics metrics(m_ui.LblFile->font());
    const QString shownName = metrics.elidedText(m_fileName, Qt::ElideMiddle, metrics.averageCharWidth() * kFileNameChars);
    m_ui.LblFile->setText(shownName);
    m_ui.LblFile->setToolTip(shownName == m_fileName ? QString() : m_fileName);
    m_ui.LblBytes->setText(m_fileSize >= 0 ? QStringLiteral("%1 of %2").arg(m_done).arg(m_fileSize)
                                           : QString::number(m_done));
    // The rate counts what came over the line: a resumed file's part that
    // was there already is not.
    const qint64 ms = m_fileClock.isValid() ? m_fileClock.elapsed() : 0;
    const qint64 moved = m_done - (m_host ? std::min(m_host->startedFrom(), m_done) : 0);
    m_ui.LblRate->setText(ms > 0 ? QString::number(moved * 1000 / ms) : QString());
    const Engine* e = m_driver.engine();
    m_ui.LblErrors->setText(QString::number(e ? e->errors() : 0));
    QString status = QString::fromLatin1(statusText(static_cast<Status>(m_status)));
    if (m_status == Unsuccessful && !m_failWhy.isEmpty())
        status += QStringLiteral(": ") + m_failWhy;
    else if (m_status == Unsuccessful && e && !e->message().isEmpty())
        status += QStringLiteral(": ") + e->message();
    m_ui.LblStatus->setText(status);
}

// ---------------------------------------------------------------- members

short CommControl::XferProtocol() const { return m_xfer->m_protocol; }

bool CommControl::setXferProtocol(short p)
{
    if (p < XmodemChecksum || p > CompuServeBPlus) {
        setLastError(QStringLiteral("Invalid property value"));
        return false;
    }
    m_xfer->m_protocol = p;
    return true;
}

short CommControl::XferStatusDialog() const { return m_xfer->m_statusDialog; }
void CommControl::setXferStatusDialog(short on) { m_xfer->m_statusDialog = on; }

bool CommControl::setDownload(const QString& name)
{
    CommTransferSide& x = *m_xfer;
    if (x.running()) {
        setLastError(QStringLiteral("A file transfer is already running"));
        return false;
    }
    if (!PortOpen())
        setLastError(QStringLiteral("The port is not open"));
    else if (x.m_protocol <= Xmodem1K && name.isEmpty())
        setLastError(QStringLiteral("Xmodem needs a file name to receive into"));
    else if (x.start(Direction::Receive, name, {}))
        return true;
    x.refused();
    return false;
}

bool CommControl::setUpload(const QString& names)
{
    // One name (blanks are part of it); the program splits a list itself.
    return setUploadList(names.isEmpty() ? QStringList() : QStringList{names});
}

bool CommControl::setUploadList(const QStringList& names)
{
    CommTransferSide& x = *m_xfer;
    if (x.running()) {
        // A further name while a batch is being sent joins the batch.
        if (x.m_dir == Direction::Send && x.m_protocol >= YmodemBatch && x.m_host) {
            x.m_host->appendSendFiles(names);
            return true;
        }
        setLastError(QStringLiteral("A file transfer is already running"));
        return false;
    }
    QString missing;
    for (const QString& n : names)
        if (missing.isEmpty() && !QFileInfo(n).isFile())
            missing = n;
    if (!PortOpen())
        setLastError(QStringLiteral("The port is not open"));
    else if (names.isEmpty() && x.m_protocol != CompuServeBPlus)
        setLastError(QStringLiteral("No file to send"));
    else if (!missing.isEmpty())
        setLastError(QStringLiteral("File not found: %1").arg(missing));
    else if (x.start(Direction::Send, QString(), names))
        return true;
    x.refused();
    return false;
}

short CommControl::XferStatus() const { return m_xfer->m_status; }

void CommControl::setXferStatus(short s)
{
    // Only the answer to "Preparing File" is taken.
    if (m_xfer->m_inPrepare && (s == 10 || s == Skipping || s == Aborted))
        m_xfer->m_status = s;
}

QString CommControl::XferFileName() const { return m_xfer->m_fileName; }

void CommControl::setXferFileName(const QString& name)
{
    if (m_xfer->m_inPrepare)
        m_xfer->m_fileName = name;
}

QDateTime CommControl::XferFileDateTime() const { return m_xfer->m_fileDate; }
qint64 CommControl::XferFileSize() const { return m_xfer->m_fileSize; }
bool CommControl::XferActive() const { return m_xfer->running(); }

void CommControl::CancelTransfer()
{
    m_xfer->m_driver.cancel();
}

bool CommControl::AutoZmodem() const { return m_xfer->m_autoZmodem; }
void CommControl::setAutoZmodem(bool on) { m_xfer->m_autoZmodem = on; }

// ------------------------------------------------------------------ hooks

bool CommControl::transferFeed(const QByteArray& bytes)
{
    if (!m_xfer->running())
        return false;
    m_xfer->m_driver.received(bytes);
    return true;
}

void CommControl::zmodemDetect(const QByteArray& bytes)
{
    CommTransferSide& x = *m_xfer;
    if (!x.m_autoZmodem || x.running()) {
        x.m_tail.clear();
        return;
    }
    // ZRQINIT as a hex header: "**", ZDLE, "B00", also across two reads.
    static const QByteArray start("**\x18" "B00");
    const QByteArray seen = x.m_tail + bytes;
    x.m_tail = seen.right(start.size() - 1);
    if (seen.contains(start)) {
        x.m_tail.clear();
        raiseEvent(comEvZmodemStart);
    }
}

void CommControl::portBytesWritten()
{
    if (m_xfer && m_xfer->running())
        m_xfer->m_driver.linkDrained();
}

void CommControl::carrierChanged(bool on)
{
    if (!on && m_xfer && m_xfer->running())
        m_xfer->m_driver.carrierLost();
}
