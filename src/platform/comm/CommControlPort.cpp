// The port side of the control: one serial device through Qt SerialPort,
// its settings, the modem lines, the input and output buffers and the
// communications events 2 to 6 and 1001 to 1010.
//
// Modem lines. DTR and RTS are set, and carrier (CD), CTS, DSR and ring (RI)
// read, with the TIOCM ioctls on the port's descriptor. While the port is
// open a thread of the control (LineWatcher) reads the lines and waits in
// the driver until they change (TIOCMIWAIT); what it reads goes to the
// user-interface thread, which raises the events, so an idle port costs
// nothing. A slow timer has the thread look once every IdlePollMs besides
// (a change just before a wait began, a ring a driver reports only at its
// end). A device that cannot wait for its lines has them polled every
// LinePollMs instead. A change of CTS, DSR or carrier raises events 3, 4
// and 5, a ring pulse event 6 (also one the driver counted between two
// looks). A device whose lines cannot be read (a pseudo-terminal, some USB
// adapters) reports no carrier, CTS or DSR, and raises no line events at
// all. Line errors come from the driver's error counters (TIOCGICOUNT): a
// break 1001, a framing error 1004, an overrun 1006, a driver buffer
// overrun 1008 and a parity error 1009; devices without the counters report
// none. The driver counts them with received data, so the counters are read
// within LinePollMs of data arriving, and by the slow timer otherwise.
//
// Received data. Everything the port delivers goes through
// portBytesArrived(), up to ReadBatch bytes at once (what the device holds
// when it is read); with AutoProcess 0 it lands in the input buffer, and
// event 2 is raised while RThreshold is not 0 and at least RThreshold bytes
// wait. With RThreshold 0 the data waits for Input.
//
// Output. Closing the port and dropping DTR first let the output queued so
// far reach the line, for at most the time those bytes need at the port's
// speed plus a margin (a line held by flow control gives up then).
#include "CommControl.h"
#include "CommSides.h"

#include "AppPaths.h"
#include "transfer/XferDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Largest amount of received data kept for the program; more is dropped
// with event 1008 (receive overflow) until the program reads.
constexpr int InputBufferLimit = 1 << 20;
// How often the modem lines are read on a device that cannot wait for
// them, and the error counters at most while data arrives.
constexpr int LinePollMs = 40;
// How often the lines and counters are looked at while a thread waits for
// the lines to change.
constexpr int IdlePollMs = 1000;
// Received data handed on at once: up to ReadBatch bytes, read in pieces
// of ReadPiece.
constexpr qsizetype ReadBatch = 64 * 1024;
constexpr qsizetype ReadPiece = 16 * 1024;
// The lines whose changes the line watcher waits for.
constexpr int WatchedLines = TIOCM_RNG | TIOCM_DSR | TIOCM_CD | TIOCM_CTS;
// Time given to the output beyond what its bytes need at the port's speed
// when the port closes or DTR drops.
constexpr qint64 DrainMarginMs = 1000;

struct ParsedSettings {
    qint32 baud = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QString text;  // normalised form "9600,N,8,1"
};

// Takes "baud,parity,data bits,stop bits" apart. On failure 'error' names
// the field that is wrong.
bool parseSettings(const QString& settings, ParsedSettings& out, QString& error)
{
    const QStringList f = settings.split(QLatin1Char(','));
    if (f.size() != 4) {
        error = QStringLiteral("Invalid settings \"%1\": expected baud,parity,data bits,stop bits").arg(settings);
        return false;
    }
    bool ok = false;
    const QString baudText = f[0].trimmed();
    const qint64 baud = baudText.toLongLong(&ok);
    if (!ok || baud < 50 || baud > 4000000) {
        error = QStringLiteral("Invalid baud rate \"%1\" in settings \"%2\"").arg(baudText, settings);
        return false;
    }
    const QString parity = f[1].trimmed().toUpper();
    if (parity == QLatin1String("N")) out.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("E")) out.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("O")) out.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("M")) out.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("S")) out.parity = QSerialPort::SpaceParity;
    else {
        error = QStringLiteral("Invalid parity \"%1\" in settings \"%2\" (N, E, O, M or S)").arg(f[1].trimmed(), settings);
        return false;
    }
    const QString data = f[2].trimmed();
    if (data == QLatin1String("5")) out.dataBits = QSerialPort::Data5;
    else if (data == QLatin1String("6")) out.dataBits = QSerialPort::Data6;
    else if (data == QLatin1String("7")) out.dataBits = QSerialPort::Data7;
    else if (data == QLatin1String("8")) out.dataBits = QSerialPort::Data8;
    else if (data == QLatin1String("4")) {
        error = QStringLiteral("Invalid data bits 4 in settings \"%1\": serial devices take 5 to 8").arg(settings);
        return false;
    } else {
        error = QStringLiteral("Invalid data bits \"%1\" in settings \"%2\"").arg(data, settings);
        return false;
    }
    const QString stop = f[3].trimmed();
    if (stop == QLatin1String("1")) out.stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("2")) out.stopBits = QSerialPort::TwoStop;
    else if (stop == QLatin1String("1.5")) {
        // A UART sends 1.5 stop bits for "two" stop bits with 5 data bits.
        if (out.dataBits != QSerialPort::Data5) {
            error = QStringLiteral("Invalid stop bits 1.5 in settings \"%1\": 1.5 stop bits need 5 data bits").arg(settings);
            return false;
        }
        out.stopBits = QSerialPort::TwoStop;
    } else {
        error = QStringLiteral("Invalid stop bits \"%1\" in settings \"%2\" (1, 1.5 or 2)").arg(stop, settings);
        return false;
    }
    out.baud = static_cast<qint32>(baud);
    out.text = QStringLiteral("%1,%2,%3,%4").arg(baudText, parity, data, stop);
    return true;
}

// The process that holds the device by a UUCP lock file (as other terminal
// programs write it: "LCK.." and the device name in /run/lock or /var/lock,
// the process id as text), or 0 when no live process of another program
// holds one.
qint64 uucpLockHolder(const QString& devicePath)
{
    QString relative = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    QStringList names{QFileInfo(devicePath).fileName()};
    names << QString(relative).replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* dir : {"/run/lock/", "/var/lock/"}) {
        for (const QString& name : names) {
            QFile f(QString::fromLatin1(dir) + QStringLiteral("LCK..") + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray head = f.read(64);
            qint64 pid = 0;
            if (head.size() == 4 && !head.contains('\n')) {
                std::int32_t binaryPid = 0;  // the old binary form
                std::memcpy(&binaryPid, head.constData(), 4);
                pid = binaryPid;
            } else {
                pid = head.split('\n').value(0).trimmed().toLongLong();
            }
            if (pid <= 0 || pid == ::getpid())
                continue;
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
                return pid;
        }
    }
    return 0;
}

// The signal that wakes a line watcher out of its wait in the driver. Its
// handler does nothing; installed without SA_RESTART, so the wait ends
// with EINTR.
int wakeSignal() { return SIGRTMIN + 3; }

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ::sigaction(wakeSignal(), &sa, nullptr);
    });
}

// What the control last made of the modem lines, and the look that
// compares the lines with it. One thread at a time looks: the line watcher
// while it runs, else the user-interface thread's poll.
struct LineState {
    int bits = 0;                // TIOCM bits last handed on
    bool counted = false;        // the driver's counters are readable
    int ringCount = 0;           // ring-line changes the driver counted, last seen
    bool ringSeen = false;       // the ring line was seen up in this pulse

    // Reads the lines: true when there is news, with the lines in *now and
    // in *ring whether a ring came. A ring is the ring line seen going up,
    // or a pulse the driver counted that came and went between two looks
    // (some drivers report a ring only at its end, as one count; others
    // count both of its edges). The lines and the counters are read as one
    // picture: counters, lines, counters again, until the counters stand
    // still around the lines (an edge between the two readings would have a
    // pulse's end counted with the line still seen up, and its other edge
    // taken later for a ring of its own).
    bool look(int fd, int* now, bool* ring)
    {
        serial_icounter_struct c{};
        bool haveCount = counted && ::ioctl(fd, TIOCGICOUNT, &c) == 0;
        int b = 0;
        for (int tries = 0;; ++tries) {
            if (::ioctl(fd, TIOCMGET, &b) != 0)
                return false;
            if (!haveCount)
                break;
            serial_icounter_struct after{};
            if (::ioctl(fd, TIOCGICOUNT, &after) != 0) {
                haveCount = false;
                break;
            }
            const bool still = after.rng == c.rng && after.cts == c.cts && after.dsr == c.dsr && after.dcd == c.dcd;
            c = after;
            if (still || tries == 3)
                break;
        }
        bool r = false;
        if (b & TIOCM_RNG) {
            r = !ringSeen;
            ringSeen = true;
        } else if (!haveCount) {
            ringSeen = false;
        } else if (c.rng != ringCount) {
            // The pulse ended (its end is counted by every driver).
            r = !ringSeen;
            ringSeen = false;
        }
        if (haveCount)
            ringCount = c.rng;
        const bool changed = ((b ^ bits) & (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR)) != 0;
        bits = b;
        *now = b;
        *ring = r;
        return changed || r;
    }
};

// A thread that looks at the lines of one descriptor, then waits in the
// driver until they change (TIOCMIWAIT) and looks again; news goes to
// changed(). unsupported() is called once when the device cannot wait, and
// the thread ends. nudge() has it look now (a change that came just before
// a wait began is seen so). Stopped (and joined) before the descriptor
// closes.
class LineWatcher {
public:
    LineWatcher(int fd, LineState* state, std::function<void(int, bool)> changed, std::function<void()> unsupported)
    {
        installWakeHandler();
        std::promise<void> ended;
        m_ended = ended.get_future();
        m_thread = std::thread([this, fd, state, changed = std::move(changed), unsupported = std::move(unsupported),
                                ended = std::move(ended)]() mutable {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, wakeSignal());
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            while (!m_stop.load()) {
                int bits = 0;
                bool ring = false;
                if (state->look(fd, &bits, &ring))
                    changed(bits, ring);
                if (m_stop.load())
                    break;
                if (::ioctl(fd, TIOCMIWAIT, WatchedLines) != 0 && errno != EINTR && !m_stop.load()) {
                    unsupported();
                    break;
                }
            }
            ended.set_value();
        });
    }
    ~LineWatcher()
    {
        m_stop.store(true);
        // The signal may come just before the thread enters its wait: it
        // is sent again until the thread has ended.
        do {
            pthread_kill(m_thread.native_handle(), wakeSignal());
        } while (m_ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
        m_thread.join();
    }
    void nudge()
    {
        if (m_ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            pthread_kill(m_thread.native_handle(), wakeSignal());
    }
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::future<void> m_ended;
    std::thread m_thread;
};

}  // namespace

class CommPortSide {
public:
    explicit CommPortSide(CommControl* owner) : q(owner)
    {
        QString ignored;
        parseSettings(QStringLiteral("9600,N,8,1"), m_settings, ignored);  // the default settings
        m_lineTimer.setInterval(LinePollMs);
        QObject::connect(&m_lineTimer, &QTimer::timeout, q, [this] { pollLines(); });
        m_counterCheck.setSingleShot(true);
        m_counterCheck.setInterval(LinePollMs);
        QObject::connect(&m_counterCheck, &QTimer::timeout, q, [this] { checkCounters(); });
    }
    ~CommPortSide()
    {
        // The control is going: no hooks into its other parts any more.
        drainOutput();
        closePort(false);
    }

    CommControl* q;
    short m_commPort = 1;
    QString m_devicePath;  // explicit device; empty: from the COM number
    ParsedSettings m_settings;
    short m_handshaking = 0;
    bool m_flowCharsAsData = false;  // XON and XOFF received are data (a transfer)
    bool m_dtr = true;
    bool m_rts = true;
    short m_inputLen = 0;
    short m_autoProcess = 0;
    short m_rthreshold = 0;
    QByteArray m_input;
    bool m_overflowReported = false;
    QSerialPort* m_port = nullptr;
    QTimer m_lineTimer;
    QTimer m_counterCheck;  // reads the error counters after data arrived
    QElapsedTimer m_countersRead;  // since the counters were last read
    std::unique_ptr<LineWatcher> m_watcher;
    bool m_watching = false;    // the watcher looks at the lines (else the poll)
    int m_watchCount = 0;
    LineState m_lineState;
    bool m_linesReadable = false;
    int m_lines = 0;  // TIOCM bits last seen
    bool m_carrierSeenLow = false;  // the carrier was low at some reading since the open
    bool m_countersReadable = false;
    serial_icounter_struct m_counters{};
    bool m_receiveCheckQueued = false;
    int m_readBatch = 1;    // VMIN set for a transfer (1: the port's own)
    int m_readWanted = 1;   // bytes the transfer awaits
    bool m_readPlenty = false;   // the last read brought plenty
    cc_t m_keptVmin = 0, m_keptVtime = 0;

    // VMIN for what the transfer awaits (readPort() reads on until nothing
    // is left, so 64 a read loses nothing); 1 puts back what the port had.
    void applyReadBatch()
    {
        const int vmin = Xfer::terminalVmin(m_readWanted, m_readPlenty);
        termios t{};
        if (vmin == m_readBatch || !m_port || ::tcgetattr(fd(), &t) != 0)
            return;
        if (m_readBatch == 1) {
            m_keptVmin = t.c_cc[VMIN];
            m_keptVtime = t.c_cc[VTIME];
        }
        t.c_cc[VMIN] = vmin == 1 ? m_keptVmin : static_cast<cc_t>(vmin);
        t.c_cc[VTIME] = vmin == 1 ? m_keptVtime : 0;
        if (::tcsetattr(fd(), TCSANOW, &t) == 0)
            m_readBatch = vmin;
    }

    QString devicePath() const
    {
        if (!m_devicePath.isEmpty())
            return m_devicePath;
        return AppPaths::ComDevicePath(m_commPort);
    }

    int fd() const { return m_port ? static_cast<int>(m_port->handle()) : -1; }

    bool setLine(int bit, bool on)
    {
        const int f = fd();
        if (f < 0)
            return false;
        int bits = bit;
        return ::ioctl(f, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }

    bool applySettings(const ParsedSettings& s, QString& error)
    {
        if (!m_port)
            return true;
        if (!m_port->setBaudRate(s.baud)) {
            error = QStringLiteral("The serial device %1 cannot take the baud rate %2").arg(devicePath()).arg(s.baud);
            return false;
        }
        if (!m_port->setParity(s.parity)) {
            error = QStringLiteral("The serial device %1 cannot take the parity of settings \"%2\"").arg(devicePath(), s.text);
            return false;
        }
        if (!m_port->setDataBits(s.dataBits)) {
            error = QStringLiteral("The serial device %1 cannot take the data bits of settings \"%2\"").arg(devicePath(), s.text);
            return false;
        }
        if (!m_port->setStopBits(s.stopBits)) {
            error = QStringLiteral("The serial device %1 cannot take the stop bits of settings \"%2\"").arg(devicePath(), s.text);
            return false;
        }
        return true;
    }

    bool applyHandshaking(short mode)
    {
        if (!m_port)
            return true;
        const QSerialPort::FlowControl flow = mode == 1 ? QSerialPort::SoftwareControl
                                              : mode >= 2 ? QSerialPort::HardwareControl
                                                          : QSerialPort::NoFlowControl;
        if (!m_port->setFlowControl(flow))
            return false;
        if (mode == 1 || mode == 3) {
            // Both at once: Qt offers one or the other; add XON/XOFF by hand.
            // Qt's software flow control also lets any received character
            // restart stopped output (IXANY): only XON may, or a host that
            // sends text after its XOFF would be overrun.
            termios t{};
            if (::tcgetattr(fd(), &t) != 0)
                return false;
            t.c_iflag |= IXON | IXOFF;
            t.c_iflag &= ~IXANY;
            // A transfer whose blocks carry XON and XOFF as data: the
            // driver passes them on instead of acting on them and taking
            // them out of the data (switching IXON off also restarts
            // output that an XOFF stopped).
            if (m_flowCharsAsData)
                t.c_iflag &= ~(IXON | IXOFF);
            if (::tcsetattr(fd(), TCSANOW, &t) != 0)
                return false;
        }
        return true;
    }

    bool open(QString& error)
    {
        if (m_port)
            return true;
        const QString path = devicePath();
        if (path.isEmpty()) {
            error = QStringLiteral("Invalid port number %1").arg(m_commPort);
            return false;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            error = QStringLiteral("Cannot open %1: the device does not exist").arg(path);
            return false;
        }
        if (::access(path.toLocal8Bit().constData(), R_OK | W_OK) != 0) {
            error = QStringLiteral("Cannot open %1: no permission to use the device (%2)")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (const qint64 holder = uucpLockHolder(path)) {
            error = QStringLiteral("Cannot open %1: the device is in use by another program (process %2 holds its lock file)")
                        .arg(path).arg(holder);
            return false;
        }
        auto* port = new QSerialPort(q);
        port->setPortName(path);
        if (!port->open(QIODevice::ReadWrite)) {
            const QSerialPort::SerialPortError e = port->error();
            if (e == QSerialPort::PermissionError)
                error = QStringLiteral("Cannot open %1: the device is in use by another program (%2)").arg(path, port->errorString());
            else if (e == QSerialPort::DeviceNotFoundError)
                error = QStringLiteral("Cannot open %1: the device does not exist").arg(path);
            else
                error = QStringLiteral("Cannot open %1: %2").arg(path, port->errorString());
            delete port;
            return false;
        }
        // Programs that lock the device itself with flock see it taken.
        if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            port->close();
            delete port;
            error = QStringLiteral("Cannot open %1: the device is in use by another program (it holds a lock on it)").arg(path);
            return false;
        }
        m_port = port;
        if (!applySettings(m_settings, error)) {
            closePort();
            return false;
        }
        if (!applyHandshaking(m_handshaking)) {
            error = QStringLiteral("The serial device %1 cannot take handshaking %2").arg(path).arg(m_handshaking);
            closePort();
            return false;
        }
        QObject::connect(port, &QSerialPort::readyRead, q, [this] { readPort(); });
        QObject::connect(port, &QSerialPort::errorOccurred, q, [this](QSerialPort::SerialPortError e) { portError(e); });
        QObject::connect(port, &QSerialPort::bytesWritten, q, [this] { q->portBytesWritten(); });
        setLine(TIOCM_DTR, m_dtr);
        if (m_handshaking < 2)
            setLine(TIOCM_RTS, m_rts);
        m_overflowReported = false;
        // First reading of the lines: no events for the state found at open.
        int bits = 0;
        m_linesReadable = ::ioctl(fd(), TIOCMGET, &bits) == 0;
        m_lines = m_linesReadable ? bits : 0;
        m_carrierSeenLow = m_linesReadable && !(bits & TIOCM_CAR);
        m_countersReadable = ::ioctl(fd(), TIOCGICOUNT, &m_counters) == 0;
        m_lineState = LineState{m_lines, m_countersReadable, m_countersReadable ? m_counters.rng : 0,
                                (m_lines & TIOCM_RNG) != 0};
        m_lineTimer.setInterval(LinePollMs);
        if (m_linesReadable)
            startWatcher();
        if (m_linesReadable || m_countersReadable)
            m_lineTimer.start();
        return true;
    }

    // The thread that waits for the lines; the timer then only has it look
    // now and then. A device that cannot wait has its lines polled.
    void startWatcher()
    {
        QPointer<CommControl> guard(q);
        const int watch = ++m_watchCount;  // news of an earlier port is passed over
        m_watching = true;
        m_lineTimer.setInterval(IdlePollMs);
        m_watcher = std::make_unique<LineWatcher>(
            fd(), &m_lineState,
            [this, guard, watch](int bits, bool ring) {
                QMetaObject::invokeMethod(q, [this, guard, watch, bits, ring] {
                    if (guard && watch == m_watchCount && m_port)
                        linesChanged(bits, ring);
                }, Qt::QueuedConnection);
            },
            [this, guard, watch] {
                QMetaObject::invokeMethod(q, [this, guard, watch] {
                    if (!guard || watch != m_watchCount || !m_port)
                        return;
                    m_watching = false;
                    if (m_lineTimer.isActive())
                        m_lineTimer.setInterval(LinePollMs);
                }, Qt::QueuedConnection);
            });
    }

    // Bytes not yet on the line: the port's own buffer and the driver's.
    qint64 outputQueued() const
    {
        if (!m_port)
            return 0;
        int queued = 0;
        if (::ioctl(fd(), TIOCOUTQ, &queued) != 0 || queued < 0)
            queued = 0;
        return m_port->bytesToWrite() + queued;
    }

    // Waits until the queued output has left, bounded by the time it needs
    // at the port's speed plus a margin. No signals of the port are handled
    // meanwhile, so no event handler runs inside a close.
    void drainOutput()
    {
        const qint64 queued = outputQueued();
        if (queued <= 0)
            return;
        const int bitsPerChar = 1 + static_cast<int>(m_settings.dataBits)
                                + (m_settings.parity == QSerialPort::NoParity ? 0 : 1)
                                + (m_settings.stopBits == QSerialPort::OneStop ? 1 : 2);
        const qint64 budget = queued * bitsPerChar * 1000 / std::max<qint32>(m_settings.baud, 1) + DrainMarginMs;
        QElapsedTimer t;
        t.start();
        const QSignalBlocker block(m_port);
        while (m_port->bytesToWrite() > 0 && t.elapsed() < budget) {
            // False: the time is up, or the device takes nothing any more.
            if (!m_port->waitForBytesWritten(static_cast<int>(budget - t.elapsed())))
                return;
        }
        // The driver's queue: looked at every few milliseconds.
        while (outputQueued() > 0 && t.elapsed() < budget)
            QThread::msleep(5);
    }

    void closePort(bool notify = true)
    {
        m_lineTimer.stop();
        m_counterCheck.stop();
        m_watcher.reset();
        m_watching = false;
        if (!m_port)
            return;
        QSerialPort* port = m_port;
        m_port = nullptr;
        m_readBatch = 1;
        m_readWanted = 1;
        m_readPlenty = false;
        QObject::disconnect(port, nullptr, q, nullptr);
        // Closing drops DTR and RTS, as the hardware does on hang-up-on-close.
        int bits = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(static_cast<int>(port->handle()), TIOCMBIC, &bits);
        port->close();
        port->deleteLater();
        const bool hadCarrier = m_linesReadable && (m_lines & TIOCM_CAR);
        m_linesReadable = false;
        m_countersReadable = false;
        m_lines = 0;
        m_carrierSeenLow = false;
        if (hadCarrier && notify)
            q->carrierChanged(false);
    }

    void close()
    {
        closePort();
        m_input.clear();
    }

    void readPort()
    {
        if (!m_port)
            return;
        QByteArray bytes = m_port->readAll();
        if (bytes.isEmpty())
            return;
        // More is often waiting already (a pseudo-terminal hands out 4 KiB
        // a read): it is taken now, up to ReadBatch bytes, instead of in one
        // pass of the event loop for each piece. The descriptor does not
        // block; an error is left to the port's own next read.
        const int f = fd();
        while (bytes.size() < ReadBatch) {
            const qsizetype have = bytes.size();
            bytes.resize(have + ReadPiece);
            const ssize_t n = ::read(f, bytes.data() + have, ReadPiece);
            bytes.resize(have + std::max<ssize_t>(n, 0));
            if (n <= 0)
                break;
        }
        const bool plenty = bytes.size() >= Xfer::kPlentyRead;
        if (plenty != m_readPlenty) {
            m_readPlenty = plenty;
            applyReadBatch();
        }
        QPointer<CommControl> guard(q);
        q->portBytesArrived(bytes);
        if (guard && m_port && m_countersReadable)
            countersAfterData();
    }

    // The driver counts line errors with the data they came with: the
    // counters are read within LinePollMs of data arriving. While data
    // flows they are read with it, once LinePollMs has passed since the
    // last reading, so a steady stream wakes no timer; the timer covers
    // data that comes sooner and is the last for a while.
    void countersAfterData()
    {
        if (m_countersRead.isValid() && m_countersRead.elapsed() < LinePollMs) {
            if (!m_counterCheck.isActive())
                m_counterCheck.start();
            return;
        }
        m_counterCheck.stop();
        checkCounters();
    }

    void portError(QSerialPort::SerialPortError e)
    {
        const int cause = errno;
        if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError)
            return;
        // The line was stopped (XOFF, CTS low) between the driver saying it
        // would take more and the write: Qt calls that a lost device, but the
        // data is still queued and goes once the line takes it again.
        // A hung-up device (adapter unplugged, far end of a pseudo-terminal
        // closed) reads as end of file and fails every terminal call. Its
        // end of file can come with a stale EAGAIN left by an earlier read
        // (Qt then stops reading the port), so the terminal call decides.
        termios t{};
        const bool gone = ::tcgetattr(fd(), &t) != 0;
        if (e == QSerialPort::ResourceError && (cause == EAGAIN || cause == EWOULDBLOCK) && !gone)
            return;
        if (e == QSerialPort::ResourceError || gone) {
            // The device went away (adapter unplugged, far end of a
            // pseudo-terminal closed): the port is closed.
            const QString path = devicePath();
            QPointer<CommControl> guard(q);
            closePort();
            if (!guard)
                return;
            q->setLastError(QStringLiteral("The serial device %1 is no longer available; the port was closed").arg(path));
            // A running transfer has lost its line, whether or not the
            // device ever showed a carrier: it ends now instead of waiting
            // on a closed port until its protocol gives up.
            q->carrierChanged(false);
        }
    }

    void pollLines()
    {
        QPointer<CommControl> guard(q);
        checkCounters();
        if (!guard || !m_port || !m_linesReadable)
            return;
        if (m_watching) {
            m_watcher->nudge();
            return;
        }
        int bits = 0;
        bool ring = false;
        if (m_lineState.look(fd(), &bits, &ring))
            linesChanged(bits, ring);
    }

    // Line errors the driver counted since the last look.
    void checkCounters()
    {
        const int f = fd();
        if (f < 0 || !m_countersReadable)
            return;
        serial_icounter_struct c{};
        m_countersRead.start();
        if (::ioctl(f, TIOCGICOUNT, &c) != 0)
            return;
        QPointer<CommControl> guard(q);
        const serial_icounter_struct old = m_counters;
        m_counters = c;
        if (c.brk != old.brk) q->raiseEvent(CommControl::comEventBreak);
        if (!guard || !m_port) return;
        if (c.frame != old.frame) q->raiseEvent(CommControl::comEventFrame);
        if (!guard || !m_port) return;
        if (c.overrun != old.overrun) q->raiseEvent(CommControl::comEventOverrun);
        if (!guard || !m_port) return;
        if (c.buf_overrun != old.buf_overrun) q->raiseEvent(CommControl::comEventRxOver);
        if (!guard || !m_port) return;
        if (c.parity != old.parity) q->raiseEvent(1009);
    }

    // The lines as a look found them: events 3, 4 and 5 for the lines that
    // changed, 6 for a ring.
    void linesChanged(int bits, bool ring)
    {
        const int changed = m_lines ^ bits;
        m_lines = bits;
        if (!(bits & TIOCM_CAR))
            m_carrierSeenLow = true;
        QPointer<CommControl> guard(q);
        if (changed & TIOCM_CTS) {
            q->raiseEvent(CommControl::comEvCTS);
            if (!guard || !m_port) return;
        }
        if (changed & TIOCM_DSR) {
            q->raiseEvent(CommControl::comEvDSR);
            if (!guard || !m_port) return;
        }
        if (changed & TIOCM_CAR) {
            if (!(bits & TIOCM_CAR))
                releaseStoppedOutput();
            q->carrierChanged((bits & TIOCM_CAR) != 0);
            if (!guard || !m_port) return;
            q->raiseEvent(CommControl::comEvCD);
            if (!guard || !m_port) return;
        }
        if (ring)
            q->raiseEvent(CommControl::comEvRing);
    }

    // The call is over: an XOFF the far end sent ended with it. Output
    // stays stopped in the driver until an XON that will never come, so
    // the modem would see no further command and nothing typed. What the
    // call left waiting is dropped (the modem would take it for commands),
    // and output restarted: the driver does so when XON/XOFF is switched
    // off (TCOON only undoes a stop the program made); then it is switched
    // on again.
    void releaseStoppedOutput()
    {
        if (!m_port || m_flowCharsAsData || (m_handshaking != 1 && m_handshaking != 3))
            return;
        m_port->clear(QSerialPort::Output);
        termios t{};
        if (::tcgetattr(fd(), &t) != 0)
            return;
        t.c_iflag &= ~IXON;
        if (::tcsetattr(fd(), TCSANOW, &t) == 0)
            applyHandshaking(m_handshaking);
    }

    // Raises event 2 (or hands waiting data to the screen) after the
    // program switched event-driven receiving back on with data waiting.
    void queueReceiveCheck()
    {
        if (m_receiveCheckQueued || m_input.isEmpty())
            return;
        m_receiveCheckQueued = true;
        QPointer<CommControl> guard(q);
        QTimer::singleShot(0, q, [this, guard] {
            if (!guard)
                return;
            m_receiveCheckQueued = false;
            if (m_input.isEmpty())
                return;
            if (m_autoProcess != 0) {
                const QByteArray bytes = m_input;
                m_input.clear();
                q->screenFeed(bytes);
            } else if (m_rthreshold > 0 && m_input.size() >= m_rthreshold) {
                q->raiseEvent(CommControl::comEvReceive);
            }
        });
    }
};

CommPortSide* makePortSide(CommControl* owner) { return new CommPortSide(owner); }
void CommControl::PortDeleter::operator()(CommPortSide* p) const { delete p; }

short CommControl::CommPort() const { return m_port->m_commPort; }

bool CommControl::setCommPort(short port)
{
    if (port < 1 || port > 16) {
        setLastError(QStringLiteral("Invalid port number %1 (1 to 16)").arg(port));
        return false;
    }
    if (m_port->m_port) {
        setLastError(QStringLiteral("The port number cannot change while the port is open"));
        return false;
    }
    m_port->m_commPort = port;
    m_port->m_devicePath.clear();
    return true;
}

QString CommControl::DevicePath() const { return m_port->devicePath(); }

void CommControl::setDevicePath(const QString& path) { m_port->m_devicePath = path; }

QString CommControl::Settings() const { return m_port->m_settings.text; }

bool CommControl::setSettings(const QString& settings)
{
    ParsedSettings parsed;
    QString error;
    if (!parseSettings(settings, parsed, error)) {
        setLastError(error);
        return false;
    }
    if (m_port->m_port && !m_port->applySettings(parsed, error)) {
        QString ignored;
        m_port->applySettings(m_port->m_settings, ignored);  // the old settings stay
        setLastError(error);
        return false;
    }
    m_port->m_settings = parsed;
    return true;
}

bool CommControl::PortOpen() const { return m_port->m_port != nullptr; }

bool CommControl::setPortOpen(bool open)
{
    if (!open) {
        m_port->drainOutput();
        m_port->close();
        return true;
    }
    QString error;
    if (!m_port->open(error)) {
        setLastError(error);
        return false;
    }
    return true;
}

short CommControl::Handshaking() const { return m_port->m_handshaking; }

bool CommControl::setHandshaking(short mode)
{
    if (mode < 0 || mode > 3) {
        setLastError(QStringLiteral("Invalid handshaking %1 (0 to 3)").arg(mode));
        return false;
    }
    if (m_port->m_port && !m_port->applyHandshaking(mode)) {
        m_port->applyHandshaking(m_port->m_handshaking);
        setLastError(QStringLiteral("The serial device %1 cannot take handshaking %2").arg(DevicePath()).arg(mode));
        return false;
    }
    m_port->m_handshaking = mode;
    if (m_port->m_port && mode < 2)
        m_port->setLine(TIOCM_RTS, m_port->m_rts);
    return true;
}

bool CommControl::DTREnable() const { return m_port->m_dtr; }

void CommControl::setDTREnable(bool on)
{
    // Dropping DTR ends a call: what was sent before goes out first.
    if (!on)
        m_port->drainOutput();
    m_port->m_dtr = on;
    m_port->setLine(TIOCM_DTR, on);
}

bool CommControl::RTSEnable() const { return m_port->m_rts; }

void CommControl::setRTSEnable(bool on)
{
    m_port->m_rts = on;
    if (m_port->m_handshaking < 2)
        m_port->setLine(TIOCM_RTS, on);
}

bool CommControl::CDHolding() const
{
    if (!m_port->m_port || !m_port->m_linesReadable)
        return false;
    // Read afresh: a program polling the carrier must not wait for the timer.
    int bits = 0;
    if (::ioctl(m_port->fd(), TIOCMGET, &bits) != 0)
        return false;
    if (!(bits & TIOCM_CAR))
        m_port->m_carrierSeenLow = true;
    return (bits & TIOCM_CAR) != 0;
}

bool CommControl::CarrierSeenLow() const
{
    if (!m_port->m_port || !m_port->m_linesReadable)
        return false;
    return !CDHolding() || m_port->m_carrierSeenLow;
}

bool CommControl::CTSHolding() const
{
    if (!m_port->m_port || !m_port->m_linesReadable)
        return false;
    int bits = 0;
    if (::ioctl(m_port->fd(), TIOCMGET, &bits) != 0)
        return false;
    return (bits & TIOCM_CTS) != 0;
}

bool CommControl::DSRHolding() const
{
    if (!m_port->m_port || !m_port->m_linesReadable)
        return false;
    int bits = 0;
    if (::ioctl(m_port->fd(), TIOCMGET, &bits) != 0)
        return false;
    return (bits & TIOCM_DSR) != 0;
}

bool CommControl::ModemLinesReadable() const { return m_port->m_port && m_port->m_linesReadable; }

int CommControl::InBufferCount() const { return m_port->m_input.size(); }

void CommControl::setInBufferCount(int n)
{
    if (n != 0)
        return;
    m_port->m_input.clear();
    m_port->m_overflowReported = false;
    if (m_port->m_port) {
        // What the driver holds and Qt has read ahead goes as well.
        m_port->m_port->clear(QSerialPort::Input);
    }
}

QByteArray CommControl::InputBytes()
{
    QByteArray out;
    const int len = m_port->m_inputLen;
    if (len <= 0 || len >= m_port->m_input.size()) {
        out.swap(m_port->m_input);
    } else {
        out = m_port->m_input.left(len);
        m_port->m_input.remove(0, len);
    }
    if (m_port->m_input.size() < InputBufferLimit)
        m_port->m_overflowReported = false;
    return out;
}

QString CommControl::Input() { return QString::fromLatin1(InputBytes()); }

short CommControl::InputLen() const { return m_port->m_inputLen; }

void CommControl::setInputLen(short n) { m_port->m_inputLen = n < 0 ? 0 : n; }

bool CommControl::setOutput(const QString& text) { return setOutputBytes(text.toLatin1()); }

bool CommControl::setOutputBytes(const QByteArray& bytes)
{
    if (!m_port->m_port) {
        setLastError(QStringLiteral("The port is not open"));
        return false;
    }
    return writeToPort(bytes);
}

int CommControl::OutBufferCount() const
{
    if (!m_port->m_port)
        return 0;
    int queued = 0;
    if (::ioctl(m_port->fd(), TIOCOUTQ, &queued) != 0)
        queued = 0;
    return static_cast<int>(m_port->m_port->bytesToWrite()) + queued;
}

void CommControl::setOutBufferCount(int n)
{
    if (n == 0 && m_port->m_port)
        m_port->m_port->clear(QSerialPort::Output);
}

short CommControl::AutoProcess() const { return m_port->m_autoProcess; }

void CommControl::setAutoProcess(short on)
{
    const bool wasOff = m_port->m_autoProcess == 0;
    m_port->m_autoProcess = on;
    if (wasOff && on != 0)
        m_port->queueReceiveCheck();
}

short CommControl::RThreshold() const { return m_port->m_rthreshold; }

void CommControl::setRThreshold(short n)
{
    const bool wasOff = m_port->m_rthreshold <= 0;
    m_port->m_rthreshold = n < 0 ? 0 : n;
    if (wasOff && m_port->m_rthreshold > 0)
        m_port->queueReceiveCheck();
}

bool CommControl::writeToPort(const QByteArray& bytes)
{
    if (!m_port->m_port)
        return false;
    if (bytes.isEmpty())
        return true;
    if (m_port->m_port->write(bytes) != bytes.size()) {
        setLastError(QStringLiteral("Writing to %1 failed: %2").arg(DevicePath(), m_port->m_port->errorString()));
        return false;
    }
    return true;
}

void CommControl::bufferInput(const QByteArray& bytes)
{
    CommPortSide& p = *m_port;
    const int room = InputBufferLimit - p.m_input.size();
    if (bytes.size() > room) {
        p.m_input.append(bytes.constData(), room > 0 ? room : 0);
        if (!p.m_overflowReported) {
            p.m_overflowReported = true;
            raiseEvent(comEventRxOver);
        }
    } else {
        p.m_input.append(bytes);
    }
    if (p.m_rthreshold > 0 && p.m_input.size() >= p.m_rthreshold)
        raiseEvent(comEvReceive);
}

bool CommControl::portHoldsOutput() const
{
    return m_port->m_port && m_port->m_port->bytesToWrite() > 0;
}

void CommControl::setFlowCharsAsData(bool on)
{
    CommPortSide& p = *m_port;
    if (p.m_flowCharsAsData == on)
        return;
    p.m_flowCharsAsData = on;
    if (p.m_port && (p.m_handshaking == 1 || p.m_handshaking == 3))
        p.applyHandshaking(p.m_handshaking);
}

// How many bytes a transfer awaits: the port wakes for that many (see
// applyReadBatch()); 1 puts back the port's own settings.
void CommControl::setReadBatch(int bytes)
{
    m_port->m_readWanted = std::max(bytes, 1);
    m_port->applyReadBatch();
}
