// vttest as the peer: its cursor-movement, screen-feature, character-set
// and VT52 screens run through the VT-100 emulation over a pseudo-terminal,
// with the emulation's replies going back; each screen at vttest's prompt
// must equal the expected screen kept as a fixture. With the environment
// variable STORMEYE_VTTEST_RECORD set to a folder, the run writes the
// fixtures there instead (review them before keeping them).
#include "VtFixtures.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

class VttestSession {
public:
    bool start()
    {
        struct winsize ws {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        m_pid = forkpty(&m_fd, nullptr, nullptr, &ws);
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            setenv("TERM", "vt100", 1);
            execlp("vttest", "vttest", "24x80.80", static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }
    ~VttestSession()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    void send(const std::string& s) { (void)!write(m_fd, s.data(), s.size()); }

    // Reads until vttest waits at a prompt (its output has ended with one
    // and nothing more came for a moment), feeding the emulation and
    // answering its replies. Returns the bytes read.
    std::string readScreen(vt::Emulation& emu)
    {
        std::string got;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 8000) {
            struct pollfd p {m_fd, POLLIN, 0};
            const bool prompt = atPrompt(got);
            const int n = poll(&p, 1, prompt ? 120 : 1000);
            if (n <= 0) {
                if (prompt)
                    break;
                continue;
            }
            char buf[4096];
            const ssize_t r = read(m_fd, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(r));
            emu.feed(reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::size_t>(r));
            const std::string reply = emu.takeReplies();
            if (!reply.empty())
                send(reply);
        }
        return got;
    }

    // vttest's output ends with its prompt exactly when it waits for a key.
    static bool atPrompt(const std::string& s)
    {
        for (const std::string p : {"<RETURN>", "Enter choice number (0 - 12): "})
            if (s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0)
                return true;
        return false;
    }

private:
    int m_fd = -1;
    pid_t m_pid = -1;
};

bool isMainMenu(const vt::Emulation& emu)
{
    return vt::dumpScreen(emu).find("Enter choice number (0 - 12):") != std::string::npos;
}

void writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace

TEST(Vttest, ScreensMatchFixtures)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vttest")).isEmpty())
        GTEST_SKIP() << "vttest is not installed";
    const QString recordDir = qEnvironmentVariable("STORMEYE_VTTEST_RECORD");
    const bool recording = !recordDir.isEmpty();
    const std::vector<vtfixtures::Menu> fixtures = recording ? std::vector<vtfixtures::Menu>{} : vtfixtures::loadMenus();
    if (!recording) {
        ASSERT_FALSE(fixtures.empty()) << "no fixtures in " << vtfixtures::fixtureDir().toStdString();
    }

    // One vttest run per menu, so each menu starts from a fresh terminal
    // as its fixtures do.
    const char* menus[] = {"1", "2", "3", "7"};
    std::size_t menuIndex = 0;
    for (const char* choice : menus) {
        const QString menuName = QStringLiteral("menu") + QLatin1String(choice);
        VttestSession vttest;
        ASSERT_TRUE(vttest.start());
        vt::Emulation emu = vtfixtures::freshTerminal();
        vttest.readScreen(emu);
        ASSERT_TRUE(isMainMenu(emu)) << vt::dumpScreen(emu);
        vttest.send(std::string(choice) + "\r");
        // The menu's screens start on a cleared terminal state for the fixtures.
        emu = vtfixtures::freshTerminal();
        const vtfixtures::Menu* expected = nullptr;
        if (!recording) {
            ASSERT_LT(menuIndex, fixtures.size());
            expected = &fixtures[menuIndex];
            ASSERT_EQ(expected->name, menuName);
        }
        for (int screen = 1; screen <= 40; ++screen) {
            const std::string bytes = vttest.readScreen(emu);
            if (isMainMenu(emu))
                break;
            const QString name = QStringLiteral("%1-%2").arg(menuName).arg(screen, 2, 10, QLatin1Char('0'));
            const std::string dump = vt::dumpScreen(emu);
            if (recording) {
                writeFile(recordDir + QLatin1Char('/') + name + QStringLiteral(".in"), bytes);
                writeFile(recordDir + QLatin1Char('/') + name + QStringLiteral(".screen"), dump);
            } else {
                ASSERT_LT(static_cast<std::size_t>(screen - 1), expected->screens.size()) << name.toStdString();
                EXPECT_EQ(dump, expected->screens[screen - 1].expected) << name.toStdString();
            }
            vttest.send("\r");
        }
        if (!recording) {
            EXPECT_TRUE(isMainMenu(emu)) << menuName.toStdString() << " did not return to the menu";
        }
        ++menuIndex;
    }
}
