#include "DemoService.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DemoService::DemoService() = default;

DemoService::~DemoService() { m_modem.stop(); }

bool DemoService::prepare()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STORMEYE_BUILD_DIR"), QFileInfo(BinDir()).absolutePath());
    env.insert(QStringLiteral("STORMEYE_DEMO_DIR"), m_dir.path());
    env.remove(QStringLiteral("LD_PRELOAD"));
    // The programs run on UTC here: the prepared schedule takes its zone
    // from the clock, so it is "GMT" whatever the machine's zone.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {SourceDir() + QStringLiteral("/scripts/demo.sh"), QStringLiteral("--prepare")});
    const bool ended = p.waitForFinished(60000);
    m_error = QString::fromLocal8Bit(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool DemoService::startService(const QString& configJson)
{
    if (!configJson.isEmpty())
        return m_modem.start(configJson);
    return m_modem.start(QString(), {QStringLiteral("--config"), serviceFolder() + QStringLiteral("config.json")});
}

QString DemoService::quickConfig() const
{
    QFile f(serviceFolder() + QStringLiteral("config.json"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString json = QString::fromUtf8(f.readAll());
    json.replace(QStringLiteral("\"delay\": 1.0"), QStringLiteral("\"delay\": 0.1"));
    json.replace(QStringLiteral("\"start_delay\": 0.5"), QStringLiteral("\"start_delay\": 0.1"));
    return json;
}

QProcessEnvironment DemoService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("STORMEYE_HOME"), home());
    env.insert(QStringLiteral("STORMEYE_SETTINGS"), settings());
    env.insert(QStringLiteral("STORMEYE_STATE"), state());
    env.insert(QStringLiteral("STORMEYE_COM1"), m_modem.device());
    return env;
}

void DemoService::enter() const
{
    const QProcessEnvironment env = environment();
    for (const char* name : {"STORMEYE_HOME", "STORMEYE_SETTINGS", "STORMEYE_STATE", "STORMEYE_COM1"})
        qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
}

std::unique_ptr<QProcess> DemoService::start(const QString& program, const QStringList& arguments,
                                             const QProcessEnvironment& env) const
{
    return startUnder({}, program, arguments, env);
}

std::unique_ptr<QProcess> DemoService::startUnder(const QStringList& launcher, const QString& program,
                                                  const QStringList& arguments,
                                                  const QProcessEnvironment& env) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env.isEmpty() ? environment() : env);
    p->setWorkingDirectory(m_dir.path());
    p->setStandardOutputFile(m_dir.filePath(program + QStringLiteral(".out")));
    p->setStandardErrorFile(m_dir.filePath(program + QStringLiteral(".err")));
    QStringList command = launcher;
    command << BinDir() + QLatin1Char('/') + program << arguments;
    p->start(command.takeFirst(), command);
    return p;
}

QString DemoService::errors(const QString& program) const
{
    QFile f(m_dir.filePath(program + QStringLiteral(".err")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool DemoService::run(QProcess& p, int timeoutMs) const
{
    return WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
}

QString DemoService::wxloadLog() const
{
    QFile f(home() + QStringLiteral("wxload.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool DemoService::waitForWxload(int timeoutMs) const
{
    // The record is complete when its closing blank line is there.
    return WaitUntil([&] { return wxloadLog().endsWith(QStringLiteral("\n\n")); }, timeoutMs);
}
