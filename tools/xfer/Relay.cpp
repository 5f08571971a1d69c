#include "Relay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

struct End {
    int master = -1;
    int slave = -1;   // kept open so the master never sees a hang-up
    char name[128] = {};
};

bool openEnd(End& e)
{
    e.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (e.master < 0 || grantpt(e.master) != 0 || unlockpt(e.master) != 0)
        return false;
    if (ptsname_r(e.master, e.name, sizeof e.name) != 0)
        return false;
    e.slave = ::open(e.name, O_RDWR | O_NOCTTY);
    if (e.slave < 0)
        return false;
    termios t{};
    tcgetattr(e.slave, &t);
    cfmakeraw(&t);
    tcsetattr(e.slave, TCSANOW, &t);
    fcntl(e.master, F_SETFL, fcntl(e.master, F_GETFL) | O_NONBLOCK);
    return true;
}

struct Direction {
    int from, to;
    std::vector<char> pending;
    double budget = 0;
};

}  // namespace

int runRelay(const RelayOptions& o)
{
    End a, b;
    if (!openEnd(a) || !openEnd(b)) {
        std::perror("relay");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::printf("%s %s\n", a.name, b.name);
    std::fflush(stdout);

    std::mt19937 rng(o.seed);
    Direction dirs[2] = {{a.master, b.master, {}, 0}, {b.master, a.master, {}, 0}};
    auto last = std::chrono::steady_clock::now();
    char buf[65536];
    while (!g_stop) {
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        pollfd fds[2] = {{a.master, 0, 0}, {b.master, 0, 0}};
        for (int i = 0; i < 2; ++i) {
            Direction& d = dirs[i];
            if (o.cps > 0)
                d.budget = std::min<double>(d.budget + dt * o.cps, std::max<long long>(o.cps / 100, 64));
            // Read only what may go on: a paced line pushes back on the writer.
            const bool mayRead = d.pending.size() < 4096 && (o.cps <= 0 || d.budget >= 1);
            if (mayRead)
                fds[i].events |= POLLIN;
            if (!d.pending.empty())
                fds[1 - i].events |= POLLOUT;
        }
        ::poll(fds, 2, o.cps > 0 ? 2 : 100);
        for (int i = 0; i < 2; ++i) {
            Direction& d = dirs[i];
            if (d.pending.size() < 4096 && (o.cps <= 0 || d.budget >= 1)) {
                size_t want = sizeof buf;
                if (o.cps > 0)
                    want = std::min<size_t>(want, static_cast<size_t>(d.budget));
                const ssize_t n = ::read(d.from, buf, want);
                if (n > 0) {
                    if (o.cps > 0)
                        d.budget -= n;
                    for (ssize_t k = 0; k < n; ++k) {
                        char c = buf[k];
                        if (o.every > 0 && rng() % o.every == 0) {
                            if (o.drop && rng() % 2 == 0)
                                continue;
                            c = static_cast<char>(c ^ (1 + rng() % 255));
                        }
                        d.pending.push_back(c);
                    }
                }
            }
            if (!d.pending.empty()) {
                const ssize_t n = ::write(d.to, d.pending.data(), d.pending.size());
                if (n > 0)
                    d.pending.erase(d.pending.begin(), d.pending.begin() + n);
            }
        }
    }
    ::close(a.master);
    ::close(b.master);
    ::close(a.slave);
    ::close(b.slave);
    return 0;
}
