#include "SimModem.h"

#include "DoEvents.h"
#include "TestEnv.h"

#include <QFileInfo>
#include <dlfcn.h>

SimModem::SimModem() = default;

SimModem::~SimModem() { stop(); }

bool SimModem::start(const QString& configJson, const QStringList& extraArgs)
{
    stop();
    m_proc = std::make_unique<QProcess>();
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                               : QStringLiteral("python3");
    QStringList args{BinDir() + QStringLiteral("/simmodem"), QStringLiteral("--lifetime"), QStringLiteral("120")};
    if (!configJson.isEmpty())
        args << QStringLiteral("--config-json") << configJson;
    args << extraArgs;
    m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_proc.get(), &QProcess::readyReadStandardOutput, [this] { readReports(); });
    m_proc->start(python, args);
    if (!m_proc->waitForStarted(5000))
        return false;
    if (!waitReport(QStringLiteral("DEVICE "), 10000))
        return false;
    m_device = m_last.mid(7).trimmed();
    return !m_device.isEmpty();
}

void SimModem::readReports()
{
    if (!m_proc)
        return;
    m_partial += m_proc->readAllStandardOutput();
    int nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        m_reports << QString::fromLatin1(m_partial.left(nl));
        m_taken << false;
        m_partial.remove(0, nl + 1);
    }
}

void SimModem::command(const QString& line)
{
    if (!m_proc)
        return;
    m_proc->write((line + QLatin1Char('\n')).toLatin1());
    m_proc->waitForBytesWritten(2000);  // tests may wait without the event loop
}

bool SimModem::sync(int timeoutMs)
{
    const QString mark = QStringLiteral("SYNC %1").arg(++m_syncs);
    command(QStringLiteral("sync %1").arg(m_syncs));
    return waitReport(mark, timeoutMs);
}

bool SimModem::waitReport(const QString& prefix, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        readReports();
        for (int i = 0; i < m_reports.size(); ++i) {
            if (!m_taken[i] && m_reports[i].startsWith(prefix)) {
                m_taken[i] = true;
                m_last = m_reports[i];
                return true;
            }
        }
        if (t.elapsed() >= timeoutMs || !m_proc || m_proc->state() == QProcess::NotRunning)
            return false;
        DoEvents::Wait(20);
    }
}

bool SimModem::hasReport(const QString& prefix) const
{
    for (const QString& r : m_reports)
        if (r.startsWith(prefix))
            return true;
    return false;
}

void SimModem::stop()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->write("quit\n");
        m_proc->closeWriteChannel();
        if (!m_proc->waitForFinished(3000)) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(2000)) {
                m_proc->kill();
                m_proc->waitForFinished(2000);
            }
        }
    }
    m_proc.reset();
    m_device.clear();
}

bool SimModem::lineShimLoaded()
{
    return dlsym(RTLD_DEFAULT, "stormeye_tiocmshim_loaded") != nullptr;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() >= timeoutMs)
            return condition();
        DoEvents::Wait(20);
    }
    return true;
}

QByteArray WaitForFirstLine(QProcess& program, int timeoutMs)
{
    QByteArray out;
    WaitUntil([&] {
        out += program.readAllStandardOutput();
        return out.contains('\n') || program.state() == QProcess::NotRunning;
    }, timeoutMs);
    const qsizetype end = out.indexOf('\n');
    return end < 0 ? QByteArray() : out.left(end).trimmed();
}
