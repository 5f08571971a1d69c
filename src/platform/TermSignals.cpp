#include "TermSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TermSignals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end, read by the handler; -1 when nothing is installed.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
QSocketNotifier* g_notifier = nullptr;
std::function<void(int)> g_handler;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void onSignal(int signal)
{
    // Nothing but a write: the rest runs in the message loop.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(g_writeFd, &number, 1);
    static_cast<void>(written);  // a full pipe already holds a request
    errno = saved;
}

void readSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(g_readFd, numbers, sizeof numbers);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (g_handler)
                g_handler(numbers[i]);
    }
}

void closePipe()
{
    delete g_notifier;
    g_notifier = nullptr;
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    if (writeFd >= 0)
        ::close(writeFd);
    if (g_readFd >= 0)
        ::close(g_readFd);
    g_readFd = -1;
}

}  // namespace

bool Install(std::function<void(int)> handler)
{
    g_handler = std::move(handler);
    if (g_notifier)
        return true;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    g_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            for (size_t j = 0; j < i; ++j)
                ::sigaction(kSignals[j], &g_previous[j], nullptr);
            closePipe();
            g_handler = nullptr;
            return false;
        }
    }
    return true;
}

void Remove()
{
    if (!g_notifier)
        return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    closePipe();
    g_handler = nullptr;
}

}  // namespace TermSignals
