// The simulated modem and data service itself: the login dialogue and an
// archive sent by each transfer program, received by the matching real
// receiver on the line (lrzsz rz/rb/rx; gkermit receives from C-Kermit).
#include "SimModem.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A plain connection to the simulator's device, without the serial control.
struct Line {
    int fd = -1;
    explicit Line(const QString& device) { fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY); }
    ~Line() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void send(const QByteArray& b) { ASSERT_EQ(::write(fd, b.constData(), b.size()), b.size()); }
    // Reads until the text has arrived or the time is up; returns all read.
    QByteArray readUntil(const QByteArray& text, int ms = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!got.contains(text) && t.elapsed() < ms) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[512];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, static_cast<int>(n));
            }
        }
        return got;
    }
};

QString serviceConfig(const QString& protocol, const QString& archive)
{
    QJsonObject login1{{"prompt", "Account: "}, {"expect", "7001"}};
    QJsonObject login2{{"prompt", "Password: "}, {"expect", "s3cret"}, {"echo", false}};
    QJsonObject service{
        {"banner", "\\r\\nSTORMEYE ONLINE\\r\\n"},
        {"login", QJsonArray{login1, login2}},
        {"request_prompt", "Archive: "},
        {"files", QJsonObject{{"NMBR.ZIP", archive}}},
        {"protocol", protocol},
        {"start_delay", 0.1},
    };
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"service", service}}).toJson(QJsonDocument::Compact));
}

struct Receiver {
    const char* protocol;
    QStringList argv;
    bool padded;       // Xmodem fills the last block
};

class SimTransfer : public ::testing::TestWithParam<int> {};

TEST_P(SimTransfer, SendsTheArchiveAfterTheLogin)
{
    const Receiver receivers[] = {
        {"zmodem", {"rz", "-b"}, false},
        {"ymodem", {"rb", "-b"}, false},
        {"xmodem", {"rx", "-b", "-c", "NMBR.ZIP"}, true},
        {"kermit", {"gkermit", "-q", "-r"}, false},
    };
    const Receiver& r = receivers[GetParam()];
    QTemporaryDir dir;
    QByteArray archive;
    for (int i = 0; i < 5000; ++i)
        archive.append(static_cast<char>((i * 7919) >> 3));
    const QString archivePath = dir.path() + QStringLiteral("/archive.zip");
    {
        QFile f(archivePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archive);
    }
    SimModem sim;
    ASSERT_TRUE(sim.start(serviceConfig(QString::fromLatin1(r.protocol), archivePath)));
    Line line(sim.device());
    ASSERT_GE(line.fd, 0);
    line.send("ATDT 555 1234\r");
    ASSERT_TRUE(line.readUntil("Account: ").contains("CONNECT 2400"));
    line.send("7001\r");
    ASSERT_TRUE(line.readUntil("Password: ").contains("Password: "));
    line.send("s3cret\r");
    ASSERT_TRUE(line.readUntil("Archive: ").contains("Archive: "));
    line.send("nmbr.zip\r");
    ASSERT_TRUE(sim.waitReport(QStringLiteral("REQUEST nmbr.zip")));
    line.close();
    ASSERT_TRUE(sim.waitReport(QStringLiteral("TRANSFER start")));

    QDir(dir.path()).mkdir(QStringLiteral("in"));
    QProcess rx;
    rx.setWorkingDirectory(dir.path() + QStringLiteral("/in"));
    QStringList argv = r.argv;
    rx.setStandardInputFile(sim.device());
    rx.setStandardOutputFile(sim.device());
    rx.setStandardErrorFile(QProcess::nullDevice());
    rx.start(argv.takeFirst(), argv);
    ASSERT_TRUE(rx.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return rx.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(rx.exitCode(), 0);
    if (GetParam() == 0) {
        // The sender ends and the service hangs up. (The lrzsz receivers
        // flush the line when they end, which on a pseudo-terminal can
        // swallow their last acknowledgement, so the other senders may
        // wait out a time-out first.)
        EXPECT_TRUE(sim.waitReport(QStringLiteral("TRANSFER end 0"), 10000));
        EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP done"), 5000));
    }
    QFile got(dir.path() + QStringLiteral("/in/NMBR.ZIP"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    QByteArray bytes = got.readAll();
    if (r.padded)
        bytes.truncate(archive.size());
    EXPECT_EQ(bytes, archive);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SimTransfer, ::testing::Values(0, 1, 2, 3));

TEST(SimService, AWrongPasswordIsRefusedAndTheLineDrops)
{
    SimModem sim;
    ASSERT_TRUE(sim.start(serviceConfig(QStringLiteral("zmodem"), QStringLiteral("/nonexistent"))));
    Line line(sim.device());
    line.send("ATDT5551234\r");
    line.readUntil("Account: ");
    line.send("7001\r");
    line.readUntil("Password: ");
    line.send("wrong\r");
    const QByteArray got = line.readUntil("NO CARRIER");
    EXPECT_TRUE(got.contains("Invalid account or password."));
    EXPECT_TRUE(got.contains("NO CARRIER"));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("LOGIN refused")));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP refused")));
}

TEST(SimModemCommands, HayesResultsAndNumericMode)
{
    SimModem sim;
    ASSERT_TRUE(sim.start(QStringLiteral(R"({"numbers":{"111":{"busy":1,"connect":"CONNECT 14400/ARQ"},"222":{"result":"NO ANSWER"}},"guard":0.2})")));
    Line line(sim.device());
    line.send("ATZ\r");
    EXPECT_EQ(line.readUntil("OK\r\n"), QByteArray("ATZ\r\r\nOK\r\n"));
    line.send("ATG\r");
    EXPECT_TRUE(line.readUntil("ERROR\r\n").contains("ERROR"));
    line.send("ATDT111\r");
    EXPECT_TRUE(line.readUntil("BUSY\r\n").contains("BUSY"));
    line.send("ATDT222\r");
    EXPECT_TRUE(line.readUntil("NO ANSWER\r\n").contains("NO ANSWER"));
    line.send("ATS0=2S0?\r");
    EXPECT_TRUE(line.readUntil("OK\r\n").contains("002"));
    line.send("ATE0V0\r");
    EXPECT_TRUE(line.readUntil("0\r").endsWith("0\r"));
    line.send("ATV1DT111\r");
    EXPECT_TRUE(line.readUntil("ARQ\r\n").contains("CONNECT 14400/ARQ"));
    line.readUntil("\x01", 400);  // banner, and guard time before the escape
    line.send("+++");
    EXPECT_TRUE(line.readUntil("OK\r\n", 3000).contains("OK"));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("ESCAPE")));
    line.send("ATH\r");
    EXPECT_TRUE(line.readUntil("OK\r\n").contains("OK"));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP ath")));
}

}  // namespace

namespace {

TEST(SimModemCommands, IncomingCallAnsweredByAtaAndDataCaptured)
{
    QTemporaryDir dir;
    const QString capture = dir.path() + QStringLiteral("/rx");
    SimModem sim;
    ASSERT_TRUE(sim.start(QStringLiteral(R"({"incoming":{"connect":"CONNECT 2400","ring_interval":0.3},"capture_file":"%1","dialtone":false})").arg(capture)));
    Line line(sim.device());
    line.send("ATDT1\r");
    EXPECT_TRUE(line.readUntil("NO DIALTONE\r\n").contains("NO DIALTONE"));
    sim.command(QStringLiteral("ring 4"));
    EXPECT_TRUE(line.readUntil("RING\r\n").contains("RING"));
    line.send("ATA\r");
    EXPECT_TRUE(line.readUntil("CONNECT 2400\r\n").contains("CONNECT 2400"));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("CONNECT")));
    line.send("hello there\r\n");
    ASSERT_TRUE(WaitUntil([&] { QFile f(capture); return f.open(QIODevice::ReadOnly) && f.readAll() == "hello there\r\n"; }, 3000));
    sim.command(QStringLiteral("hangup"));
    EXPECT_TRUE(line.readUntil("NO CARRIER").contains("NO CARRIER"));
}

}  // namespace
