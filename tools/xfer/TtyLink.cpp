#include "TtyLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TtyLink::~TtyLink()
{
    m_read.reset();
    m_write.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TtyLink::open(const QString& device, QString* error)
{
    m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        *error = QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    termios t{};
    if (tcgetattr(m_fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    m_read = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_read.get(), &QSocketNotifier::activated, this, &TtyLink::readable);
    m_write = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_write->setEnabled(false);
    connect(m_write.get(), &QSocketNotifier::activated, this, &TtyLink::writable);
    return true;
}

void TtyLink::readable()
{
    char buf[65536];
    qint64 got = 0;
    bool gone = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buf + got, sizeof buf - got);
        if (n > 0) {
            got += n;
            // With VMIN above 64 the terminal driver hands out 64 bytes a
            // read: a read of exactly that may leave more behind.
            if (n == 64 && got < static_cast<qint64>(sizeof buf))
                continue;
            if (got < static_cast<qint64>(sizeof buf))
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        if (m_trace)
            trace('<', buf, got);
        if (onReceived)
            onReceived(buf, got);
        got = 0;
    }
    const bool plenty = got >= Xfer::kPlentyRead;
    if (plenty != m_plenty) {
        m_plenty = plenty;
        applyReadAhead();
    }
    if (got > 0) {
        if (m_trace)
            trace('<', buf, got);
        if (onReceived)
            onReceived(buf, got);
    }
    if (gone)
        m_read->setEnabled(false);   // the other side went away
}

void TtyLink::trace(char direction, const char* data, qint64 n) const
{
    std::fprintf(stderr, "%lld %c %s\n", QDateTime::currentMSecsSinceEpoch() % 100000, direction,
                 QByteArray(data, std::min<qint64>(n, 40)).toHex(' ').constData());
}

qint64 TtyLink::writeOut(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return size;   // the line is gone: the engine's time-outs end it
        break;
    }
    return done;
}

void TtyLink::send(const QByteArray& bytes)
{
    if (m_trace)
        trace('>', bytes.constData(), bytes.size());
    if (!m_queue.isEmpty()) {
        m_queue.remove(0, m_head);   // what went is dropped before more is kept
        m_head = 0;
        m_queue.append(bytes);
        return;   // the write notifier goes on with it
    }
    // Straight to the line; only what it cannot take now is kept.
    const qint64 done = writeOut(bytes.constData(), bytes.size());
    if (done < bytes.size()) {
        m_queue = bytes;   // shared, not copied; the head marks what went
        m_head = done;
        m_write->setEnabled(true);
    }
}

void TtyLink::writable()
{
    m_head += writeOut(m_queue.constData() + m_head, m_queue.size() - m_head);
    if (m_head >= m_queue.size()) {
        m_queue.clear();
        m_head = 0;
        m_write->setEnabled(false);
    }
    // The line took more: a streaming sender may top the queue up.
    if (onDrained)
        onDrained();
}

void TtyLink::setReadAhead(qint64 bytes)
{
    m_readAhead = bytes;
    applyReadAhead();
}

// VMIN for what the engine awaits (readable() reads on after a read of 64).
void TtyLink::applyReadAhead()
{
    const int vmin = Xfer::terminalVmin(m_readAhead, m_plenty);
    termios t{};
    if (vmin == m_vmin || m_fd < 0 || tcgetattr(m_fd, &t) != 0)
        return;
    t.c_cc[VMIN] = static_cast<cc_t>(vmin);
    t.c_cc[VTIME] = 0;
    if (tcsetattr(m_fd, TCSANOW, &t) == 0)
        m_vmin = vmin;
}

qint64 TtyLink::queued() const
{
    int inKernel = 0;
    if (m_fd >= 0 && ioctl(m_fd, TIOCOUTQ, &inKernel) != 0)
        inKernel = 0;
    return m_queue.size() - m_head + inKernel;
}

void TtyLink::drain(int maxMs)
{
    QElapsedTimer t;
    t.start();
    while (queued() > 0 && t.elapsed() < maxMs) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
