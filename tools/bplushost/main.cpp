// bplushost: the host's side of a CompuServe B Plus session over a tty.
//
//   bplushost --port DEV --download FILE [options]   host sends FILE (a download for the terminal)
//   bplushost --port DEV --upload NAME --dir DIR      host asks the terminal for NAME, stores it in DIR
//
// Options: --check crc|checksum (default crc), --window N (packets ahead,
// 0..2, default 1), --block N (body size in units of 128 bytes, 1..8,
// default 8), --quote HEX (Q1..Q8 as 16 hex digits, default the standard
// set), --resume 0|1 (download resume, default 1), --fail-after N (send a
// failure packet after N data packets), --timeout S (give up after S
// seconds, default 120), --verbose.
// The exit status is 0 when the transfer ended successfully.
#include "transfer/BPlusEngine.h"
#include "transfer/XferFileHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace Xfer;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({"port", "tty device", "DEV"});
    p.addOption({"download", "file the host sends", "FILE"});
    p.addOption({"upload", "name the host asks for", "NAME"});
    p.addOption({"dir", "folder for an upload", "DIR", "."});
    p.addOption({"check", "crc or checksum", "METHOD", "crc"});
    p.addOption({"window", "packets ahead", "N", "1"});
    p.addOption({"block", "block size / 128", "N", "8"});
    p.addOption({"quote", "quoting set Q1..Q8 in hex", "HEX", "1400d40000000000"});
    p.addOption({"resume", "download resume", "0|1", "1"});
    p.addOption({"fail-after", "fail after N data packets", "N", "-1"});
    p.addOption({"timeout", "seconds", "S", "120"});
    p.addOption({"verbose", "report each step"});
    p.process(app);
    if (!p.isSet("port") || p.isSet("download") == p.isSet("upload")) {
        std::fprintf(stderr, "usage: bplushost --port DEV (--download FILE | --upload NAME --dir DIR) [options]\n");
        return 2;
    }
    const QByteArray dev = p.value("port").toLocal8Bit();
    const int fd = ::open(dev.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "bplushost: %s: %s\n", dev.constData(), std::strerror(errno));
        return 2;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }

    BPlusBase::Options o = BPlusHost::defaultOptions();
    o.params.cm = p.value("check") == "checksum" ? 0 : 1;
    o.params.ws = o.params.wr = static_cast<std::uint8_t>(std::clamp(p.value("window").toInt(), 0, 2));
    o.params.bs = static_cast<std::uint8_t>(std::clamp(p.value("block").toInt(), 1, 8));
    const QByteArray q = QByteArray::fromHex(p.value("quote").toLatin1());
    for (int i = 0; i < 8; ++i)
        o.params.q[i] = i < q.size() ? static_cast<std::uint8_t>(q[i]) : 0;
    o.params.dr = static_cast<std::uint8_t>(p.value("resume").toInt() ? 1 : 0);
    BPlusHost::HostOptions ho;
    ho.failAfter = p.value("fail-after").toInt();

    FileHost files;
    const bool verbose = p.isSet("verbose");
    files.onNote = [&](const QString& s) {
        if (verbose)
            std::fprintf(stderr, "bplushost: %s\n", qPrintable(s));
    };
    Direction dir;
    if (p.isSet("download")) {
        dir = Direction::Send;
        files.setSendFiles({p.value("download")});
    } else {
        dir = Direction::Receive;
        ho.uploadName = p.value("upload").toUtf8();
        files.setReceiveFolder(p.value("dir"));
    }
    BPlusHost engine(dir, files, o, ho);

    QElapsedTimer clock;
    clock.start();
    const qint64 limit = p.value("timeout").toLongLong() * 1000;
    QByteArray outq;
    engine.start(clock.elapsed());
    char buf[65536];
    while (!engine.finished() && clock.elapsed() < limit) {
        outq += engine.takeOutput();
        pollfd pf{fd, static_cast<short>(POLLIN | (outq.isEmpty() ? 0 : POLLOUT)), 0};
        ::poll(&pf, 1, 20);
        if (pf.revents & POLLOUT) {
            const ssize_t n = ::write(fd, outq.constData(), outq.size());
            if (n > 0)
                outq.remove(0, n);
        }
        if (pf.revents & POLLIN) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                engine.feed(buf, n, clock.elapsed());
        }
        int inKernel = 0;
        ioctl(fd, TIOCOUTQ, &inKernel);
        engine.tick(clock.elapsed(), outq.size() + inKernel);
    }
    // The last acknowledgement or failure packet goes out before we leave.
    outq += engine.takeOutput();
    QElapsedTimer drain;
    drain.start();
    while (!outq.isEmpty() && drain.elapsed() < 2000) {
        const ssize_t n = ::write(fd, outq.constData(), outq.size());
        if (n > 0)
            outq.remove(0, n);
        else
            ::usleep(5000);
    }
    tcdrain(fd);
    ::close(fd);
    if (!engine.finished()) {
        std::fprintf(stderr, "bplushost: timed out\n");
        return 1;
    }
    if (engine.result() != 0) {
        std::fprintf(stderr, "bplushost: %s\n", qPrintable(engine.message()));
        return 1;
    }
    return 0;
}
