// waitbench: how much processor time the engine's waits use on a silent
// line. Opens a serial control on a fresh pseudo-terminal that nobody
// writes to, runs WaitForString with the given time-out (default 60 s) and
// then Pause for the same time, and prints the processor time each used as
// a share of one core. The target is well under 2%.
//
//     QT_QPA_PLATFORM=offscreen build/bin/waitbench [seconds]
//     build/bin/waitbench --help
#include "RodezOdaz.h"
#include "comm/CommControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

static const char kUsage[] =
    "usage: waitbench [seconds]\n"
    "  Runs WaitForString and then Pause on a silent pseudo-terminal for the\n"
    "  given time (1 to 32767 seconds, default 60) and prints the processor\n"
    "  time each used as a share of one core.\n"
    "  -h, --help  print this text\n";

int main(int argc, char** argv)
{
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        char* end = nullptr;
        const long v = std::strtol(argv[i], &end, 10);
        if (i > 1 || end == argv[i] || *end != '\0' || v < 1 || v > 32767) {
            std::fprintf(stderr, "waitbench: unexpected argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
        seconds = static_cast<int>(v);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    char name[64] = {};
    ttyname_r(slave, name, sizeof name);
    CommControl comm;
    comm.setDevicePath(QString::fromLatin1(name));
    if (!comm.setPortOpen(true)) {
        std::fprintf(stderr, "%s\n", qPrintable(comm.LastError()));
        return 1;
    }
    struct Run { const char* what; double cpu, wall; } runs[2];
    for (int k = 0; k < 2; ++k) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpuSeconds();
        if (k == 0)
            RodezOdaz::WaitForString(&comm, QStringLiteral("never"), static_cast<RodezOdaz::Int16>(seconds), false, false);
        else
            RodezOdaz::Pause(static_cast<float>(seconds));
        runs[k] = {k == 0 ? "WaitForString" : "Pause", cpuSeconds() - c0, t.elapsed() / 1000.0};
    }
    for (const Run& r : runs)
        std::printf("%-14s %6.1f s wall  %6.3f s cpu  %5.2f%% of a core\n", r.what, r.wall, r.cpu, 100.0 * r.cpu / r.wall);
    comm.setPortOpen(false);
    close(slave);
    close(master);
    return 0;
}
