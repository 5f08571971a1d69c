#include "ContextIDs.h"

#include "CommandLine.h"

#include "AppPaths.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>

namespace ContextIDs {
namespace {
QPointer<QObject> g_owner;
// The owner as the key of its viewer, kept even after the window is gone.
const void* g_ownerKey = nullptr;
bool g_ownerSet = false;
QString g_helpFile;
// Viewers by the owner that started them.
QHash<const void*, QPointer<QProcess>> g_viewers;

QString iniName()
{
    const QString exe = AppPaths::ExeName();
    return exe.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".INI");
}

void endViewer(const void* owner)
{
    QPointer<QProcess> p = g_viewers.take(owner);
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(2000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    p->deleteLater();
}
}  // namespace

QString HelpFileName(const QString& programFolder)
{
    if (programFolder.trimmed().endsWith(QLatin1Char('/')))
        return programFolder + QStringLiteral("seo.HLP");
    return programFolder + QStringLiteral("/seo.HLP");
}

void InitHelp(QObject* owner)
{
    g_owner = owner;
    g_ownerKey = owner;
    g_ownerSet = true;
    g_helpFile = HelpFileName(AppPaths::ProgramFolder());
}

QObject* HelpOwner() { return g_owner; }
QString HelpFile() { return g_helpFile; }

QStringList ViewerCommand()
{
    QString text = qEnvironmentVariable("STORMEYE_HELP_VIEWER");
    if (text.trimmed().isEmpty())
        text = ProfileFile(AppPaths::SettingsFilePath(iniName()))
                   .readString(QStringLiteral("Help"), QStringLiteral("Viewer"), QString(), 1024);
    return CommandLine::Split(text);
}

bool ViewerRunning()
{
    QPointer<QProcess> p = g_viewers.value(g_ownerKey);
    return p && p->state() != QProcess::NotRunning;
}

void ShowHelpContext(std::int32_t topic)
{
    if (!g_ownerSet)
        InitHelp(nullptr);
    QStringList cmd = ViewerCommand();
    if (cmd.isEmpty())
        return;
    endViewer(g_ownerKey);
    const QString program = cmd.takeFirst();
    auto* p = new QProcess(QCoreApplication::instance());
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(program, cmd << g_helpFile << QString::number(topic));
    // A viewer that cannot be started is not reported, as the legacy call's
    // result was never looked at.
    if (!p->waitForStarted(5000)) {
        qWarning("help viewer %s could not be started", qPrintable(program));
        p->deleteLater();
        return;
    }
    g_viewers.insert(g_ownerKey, p);
}

void QuitHelp()
{
    endViewer(g_ownerKey);
}

}  // namespace ContextIDs
