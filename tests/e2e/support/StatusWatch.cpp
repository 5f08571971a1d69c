#include "StatusWatch.h"

#include "SimModem.h"

#include <QFileInfo>

namespace {

void stop(std::unique_ptr<QProcess>& p)
{
    if (p && p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

}  // namespace

StatusWatch::~StatusWatch()
{
    stop(m_listener);
    stop(m_bus);
}

bool StatusWatch::start(const QProcessEnvironment& base)
{
    const QString listener = qEnvironmentVariable("STORMEYE_STATUSWATCH");
    const QString python = QStringLiteral("/usr/bin/python3");
    if (listener.isEmpty() || !QFileInfo::exists(listener) || !QFileInfo(python).isExecutable() ||
        !QFileInfo::exists(QStringLiteral("/usr/bin/dbus-daemon")))
        return false;
    if (!m_runtime.isValid())
        return false;
    QProcessEnvironment env = base;
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(env);
    m_bus->setStandardErrorFile(QProcess::nullDevice());
    m_bus->start(QStringLiteral("/usr/bin/dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000))
        return false;
    m_address = QString::fromLocal8Bit(WaitForFirstLine(*m_bus, 10000));
    if (m_address.isEmpty())
        return false;

    m_listener = std::make_unique<QProcess>();
    m_listener->setProcessEnvironment(environment(env));
    m_listener->setProcessChannelMode(QProcess::SeparateChannels);
    m_listener->setStandardErrorFile(QProcess::nullDevice());
    m_listener->start(python, {listener});
    if (!m_listener->waitForStarted(10000))
        return false;
    return WaitUntil([&] {
        m_pending += m_listener->readAllStandardOutput();
        return m_pending.contains("READY\n") || m_listener->state() == QProcess::NotRunning;
    }, 20000) && m_pending.contains("READY\n");
}

QProcessEnvironment StatusWatch::environment(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    return env;
}

QStringList StatusWatch::texts()
{
    if (m_listener)
        m_pending += m_listener->readAllStandardOutput();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (line.startsWith(QLatin1String("STATUS ")))
            m_texts << line.mid(7);
    }
    return m_texts;
}

bool StatusWatch::waitFor(const QString& text, int timeoutMs)
{
    return WaitUntil([&] { return texts().contains(text); }, timeoutMs);
}
