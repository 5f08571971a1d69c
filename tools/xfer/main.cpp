// xfer: the control's transfer protocols over a tty device, for tests,
// benchmarks and developers.
//
//   xfer send --protocol zmodem --port /dev/pts/5 FILE...
//   xfer send --protocol compuserve --port /dev/pts/5 --dir DIR   (the host names the file)
//   xfer receive --protocol ymodem-batch --port /dev/pts/5 --dir DIR
//                [--exists resume|skip|rename|overwrite] [NAME]
//   xfer relay [--cps N] [--noise N] [--drop] [--seed N]
//
// Protocol names: xmodem-checksum, xmodem-crc, xmodem-1k, ymodem-batch,
// ymodem-g, zmodem, kermit, compuserve. An Xmodem receive takes the file
// name after --dir DIR. An existing file is renamed by default (its last
// character replaced by 1..9, then 10, 11 and on), as the program does.
// The exit status is 0 only when every file arrived whole (a file the
// receiver skips counts as done). `relay` makes two joined pseudo-terminals and prints their names.
#include "Relay.h"
#include "TtyLink.h"
#include "transfer/XferDriver.h"
#include "transfer/XferFileHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

using namespace Xfer;

namespace {

// The name with its last character replaced by 1..9, then 10, 11 and on
// until a name is free.
QString renamed(const QString& path)
{
    const QString stem = path.left(path.size() - 1);
    for (int d = 1;; ++d) {
        const QString candidate = stem + QString::number(d);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

const char kUsage[] =
    "usage: xfer send --protocol P --port DEV FILE...\n"
    "       xfer send --protocol compuserve --port DEV --dir DIR\n"
    "       xfer receive --protocol P --port DEV --dir DIR [--exists resume|skip|rename|overwrite] [-v] [NAME]\n"
    "       xfer relay [--cps N] [--noise N] [--drop] [--seed N]\n"
    "protocols: xmodem-checksum, xmodem-crc, xmodem-1k, ymodem-batch, ymodem-g, zmodem, kermit, compuserve\n"
    "An Xmodem receive takes the file name after --dir DIR. -v shows each step.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc >= 2 && QByteArray(argv[1]) == "relay") {
        RelayOptions o;
        for (int i = 2; i < argc; ++i) {
            const QByteArray a = argv[i];
            const bool hasValue = i + 1 < argc;
            if (a == "--cps" && hasValue)
                o.cps = std::atoll(argv[++i]);
            else if (a == "--noise" && hasValue)
                o.every = std::atoll(argv[++i]);
            else if (a == "--seed" && hasValue)
                o.seed = static_cast<unsigned>(std::atoll(argv[++i]));
            else if (a == "--drop")
                o.drop = true;
            else
                return usage();
        }
        return runRelay(o);
    }

    // A tool on a terminal line needs no GLib main loop: Qt's own event
    // dispatcher waits with less work per wake-up.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addPositionalArgument("mode", "send or receive");
    p.addOption({"protocol", "protocol name", "name"});
    p.addOption({"port", "tty device", "device"});
    p.addOption({"dir", "folder for received files", "dir"});
    p.addOption({"exists", "resume, skip, rename or overwrite", "policy", "rename"});
    p.addOption({{"v", "verbose"}, "show each step"});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.isEmpty())
        return usage();
    const bool sending = args.first() == "send";
    if (!sending && args.first() != "receive")
        return usage();
    const short protocol = protocolFromName(p.value("protocol"));
    if (protocol < 0 || p.value("port").isEmpty()) {
        std::fprintf(stderr, "xfer: unknown protocol or no port\n");
        return usage();
    }
    const QString policy = p.value("exists");
    const bool verbose = p.isSet("v");

    FileHost host;
    if (sending) {
        // CompuServe B+ sends with no name as well: the host names the
        // file, which is then taken from --dir.
        if (args.size() < 2 && protocol != CompuServeBPlus)
            return usage();
        host.setSendFiles(args.mid(1));
        host.setReceiveFolder(p.value("dir"));
    } else {
        host.setReceiveFolder(p.value("dir"));
        if (protocol <= Xmodem1K) {
            if (args.size() < 2) {
                std::fprintf(stderr, "xfer: an Xmodem receive needs a file name\n");
                return usage();
            }
            host.setFixedName(args.at(1));
        }
        host.onPrepare = [&](IncomingFile& f, QString& path) {
            if (verbose)
                std::fprintf(stderr, "xfer: Preparing File %s (%lld bytes)\n", qPrintable(path), f.size);
            if (!QFileInfo::exists(path))
                return Answer::Receive;
            if (policy == "resume")
                return Answer::Resume;
            if (policy == "skip")
                return Answer::Skip;
            if (policy == "rename") {
                path = renamed(path);
                return Answer::Receive;
            }
            return Answer::Receive;   // overwrite
        };
    }
    short lastStep = -100;
    host.onStatus = [&](Status s) {
        if (verbose && (s != Transferring || lastStep != Transferring))
            std::fprintf(stderr, "xfer: %s\n", statusText(s));
        lastStep = s;
    };
    host.onNote = [&](const QString& t) {
        if (verbose)
            std::fprintf(stderr, "xfer: %s\n", qPrintable(t));
    };

    TtyLink link;
    QString error;
    if (!link.open(p.value("port"), &error)) {
        std::fprintf(stderr, "xfer: %s\n", qPrintable(error));
        return 2;
    }
    Driver driver(link);
    link.onReceived = [&](const char* data, qint64 n) { driver.received(data, n); };
    auto engine = makeEngine(protocol, sending ? Direction::Send : Direction::Receive, host);
    if (!engine) {
        std::fprintf(stderr, "xfer: %s is not built\n", qPrintable(protocolName(protocol)));
        return 2;
    }
    int exitCode = 1;
    driver.onFinished = [&](short result) {
        const Engine* e = driver.engine();
        if (result != 0)
            std::fprintf(stderr, "xfer: %s: %s\n", statusText(Unsuccessful), qPrintable(e->message()));
        else if (verbose)
            std::fprintf(stderr, "xfer: %s (%d files, %d errors)\n", statusText(Successful), e->filesDone(), e->errors());
        exitCode = result == 0 && host.missing().isEmpty() ? 0 : 1;
        QMetaObject::invokeMethod(&app, [&] { app.quit(); }, Qt::QueuedConnection);
    };
    driver.start(std::move(engine));
    app.exec();
    link.drain(2000);
    return exitCode;
}
