#pragma once
// Real peers over a pseudo-terminal pair: `xfer relay` joins two
// pseudo-terminals (optionally noisy or paced); each side runs as its own
// process, every wait bounded.
#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

namespace PtyPeers {

inline QString tool(const QString& name)
{
    const QByteArray dir = qgetenv("STORMEYE_BIN_DIR");
    return QString::fromLocal8Bit(dir.isEmpty() ? QByteArray(STORMEYE_BIN_DIR) : dir) + "/" + name;
}

inline bool have(const QString& program)
{
    if (program.contains('/'))
        return QFile::exists(program);
    return !QStandardPaths::findExecutable(program).isEmpty();
}

class Relay {
public:
    explicit Relay(const QStringList& args = {})
    {
        m_p.start(tool("xfer"), QStringList{"relay"} + args);
        if (!m_p.waitForStarted(5000))
            return;
        const QList<QByteArray> parts = WaitForFirstLine(m_p, 5000).split(' ');
        if (parts.size() == 2) {
            a = QString::fromLocal8Bit(parts[0]);
            b = QString::fromLocal8Bit(parts[1]);
        }
    }
    ~Relay()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(3000))
            m_p.kill();
        m_p.waitForFinished(1000);
    }
    bool ok() const { return !a.isEmpty() && !b.isEmpty(); }
    QString a, b;  // the two ends

private:
    QProcess m_p;
};

// True once process `pid` holds `device` open (a peer that is on the line):
// looks at the process's open files every few milliseconds, at most ms.
inline bool waitUntilOpen(qint64 pid, const QString& device, int ms = 10000)
{
    const QString want = QFileInfo(device).canonicalFilePath();
    QElapsedTimer t;
    t.start();
    do {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == want)
                return true;
        QThread::msleep(5);
    } while (pid > 0 && t.elapsed() < ms);
    return false;
}

// A peer process; stdout and stderr kept for messages.
class Peer {
public:
    void start(const QString& program, const QStringList& args, const QString& workDir = QString())
    {
        if (!workDir.isEmpty())
            m_p.setWorkingDirectory(workDir);
        m_p.setProcessChannelMode(QProcess::MergedChannels);
        m_p.start(program, args);
        m_p.waitForStarted(5000);
    }
    // Through the shell, for peers that talk on their standard input and output.
    void shell(const QString& command, const QString& workDir = QString())
    {
        start("/bin/sh", {"-c", command}, workDir);
    }
    // Exit status, or -1 when it had to be killed.
    int wait(int ms)
    {
        if (!m_p.waitForFinished(ms)) {
            m_p.kill();
            m_p.waitForFinished(2000);
            return -1;
        }
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }
    QString output() { return QString::fromLocal8Bit(m_p.readAll()); }
    qint64 pid() const { return m_p.processId(); }
    ~Peer()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(2000);
        }
    }

private:
    QProcess m_p;
};

inline QString quoted(const QString& s)
{
    QString q = s;
    q.replace('\'', "'\\''");
    return "'" + q + "'";
}

// Files of the interop tests, written into dir; returns their names.
inline QStringList writeFileSet(const QString& dir, int bigSize = 1024 * 1024)
{
    QStringList names;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        names << name;
    };
    auto rnd = [](int n, int seed) { return TestFiles::xorshiftBytes(n, static_cast<quint32>(seed)); };
    QByteArray every;
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 256; ++i)
            every += static_cast<char>(i);
    put("empty.bin", {});
    put("one.bin", "\x1b");
    put("b127.bin", rnd(127, 1));
    put("b128.bin", rnd(128, 2));
    put("b1023.bin", rnd(1023, 3));
    put("b1024.bin", rnd(1024, 4));
    put("b1025.bin", rnd(1025, 5));
    put("every byte value.bin", every);
    put("random.bin", rnd(bigSize, 6));
    return names;
}

using TestFiles::readFile;

}  // namespace PtyPeers
