#include "AppPaths.h"

#include "CommandLine.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace AppPaths {

QString WithSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString ProgramFolder()
{
    const QByteArray env = qgetenv("STORMEYE_HOME");
    if (!env.isEmpty())
        return WithSeparator(QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath()));
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return WithSeparator(dir);
}

static QString ensureFolder(const QString& dir)
{
    QDir().mkpath(dir);
    return WithSeparator(QDir::cleanPath(dir));
}

// The settings folder's name; reading a setting makes no folder.
static QString settingsFolderName()
{
    const QByteArray env = qgetenv("STORMEYE_SETTINGS");
    if (!env.isEmpty())
        return WithSeparator(QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath()));
    QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QString::fromLocal8Bit(xdg);
    return WithSeparator(QDir::cleanPath(base + QStringLiteral("/stormeye")));
}

QString SettingsFolder()
{
    return ensureFolder(settingsFolderName());
}

QString SettingsFilePath(const QString& iniName)
{
    if (iniName.startsWith(QLatin1Char('/')))
        return iniName;
    // A file brought over from the old Windows folder keeps the name it had
    // there ("NMBRTERM.INI"), which the profile functions found in any case.
    return FindNoCase(settingsFolderName(), iniName);
}

QString StateFolder()
{
    const QByteArray env = qgetenv("STORMEYE_STATE");
    if (!env.isEmpty())
        return ensureFolder(QDir(QString::fromLocal8Bit(env)).absolutePath());
    QByteArray xdg = qgetenv("XDG_STATE_HOME");
    QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : QString::fromLocal8Bit(xdg);
    return ensureFolder(base + QStringLiteral("/stormeye"));
}

QString ComDevicePath(int port, const QString& iniName)
{
    if (port < 1 || port > 16)
        return QString();
    const QByteArray env = qgetenv(QStringLiteral("STORMEYE_COM%1").arg(port).toLatin1().constData());
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString v = ProfileFile(SettingsFilePath(iniName.isEmpty() ? ProgramIniName() : iniName))
                          .readString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(port), QString(), 256);
    if (!v.isEmpty())
        return v;
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString ExeName()
{
    QString path;
    if (QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty())
        path = QCoreApplication::arguments().first();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(path).fileName();
}

QString ProgramIniName()
{
    return ExeName().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".INI");
}

QString WxloadPath() { return ProgramFolder() + QStringLiteral("wxload"); }

QStringList PictureViewerCommand()
{
    QString text = qEnvironmentVariable("STORMEYE_PICTURE_VIEWER");
    if (text.trimmed().isEmpty())
        text = ProfileFile(SettingsFilePath(ProgramIniName()))
                   .readString(QStringLiteral("Programs"), QStringLiteral("PictureViewer"), QString(), 1024);
    QStringList cmd = CommandLine::Split(text);
    if (cmd.isEmpty())
        cmd << QStringLiteral("xdg-open");
    return cmd;
}

QString FindNoCase(const QString& folder, const QString& name)
{
    const QString exact = WithSeparator(folder) + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                           QDir::System,
                                                       QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return WithSeparator(folder) + e;
    return exact;
}

QString DataFolder() { return ProgramFolder() + QStringLiteral("data/"); }

QString DataFile(const QString& name) { return FindNoCase(DataFolder(), name); }

bool EnterProgramFolder()
{
    return QDir::setCurrent(ProgramFolder());
}

QString ProgramsFolder()
{
    const QByteArray env = qgetenv("STORMEYE_PROGRAMS");
    if (!env.isEmpty())
        return WithSeparator(QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath()));
    if (QCoreApplication::instance())
        return WithSeparator(QCoreApplication::applicationDirPath());
    return WithSeparator(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2));
}

QString SuiteProgram(const QString& name)
{
    return ProgramsFolder() + name;
}

QStringList EditorCommand(const QString& iniName)
{
    QString text = qEnvironmentVariable("STORMEYE_EDITOR");
    if (text.trimmed().isEmpty() && !iniName.isEmpty())
        text = ProfileFile(SettingsFilePath(iniName))
                   .readString(QStringLiteral("Programs"), QStringLiteral("Editor"), QString(), 1024);
    QStringList command = CommandLine::Split(text);
    if (command.isEmpty())
        command << QStringLiteral("xdg-open");
    return command;
}

}  // namespace AppPaths
