#include "XServer.h"

#include "SimModem.h"

#include <QStandardPaths>

XServer::~XServer()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
    }
}

bool XServer::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return false;
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));  // the modem-line library is for the programs under test
    m_server->setProcessEnvironment(env);
    // -displayfd: the server picks a free display and writes its number.
    m_server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server->waitForStarted(10000))
        return false;
    QByteArray out;
    WaitUntil([&] {
        out += m_server->readAllStandardOutput();
        return out.contains('\n') || m_server->state() == QProcess::NotRunning;
    }, 20000);
    if (!out.contains('\n'))
        return false;
    m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    return true;
}

QProcessEnvironment XServer::environment(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

bool XServer::xdotool(const QStringList& arguments, QString* out) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("LD_PRELOAD"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

QString XServer::findWindow(const QString& titlePattern) const
{
    QString ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern},
                 &ids))
        return QString();
    return ids.section(QLatin1Char('\n'), 0, 0);
}

QString XServer::waitForWindow(const QString& titlePattern, int timeoutMs) const
{
    QString id;
    WaitUntil([&] { return !(id = findWindow(titlePattern)).isEmpty(); }, timeoutMs);
    return id;
}

bool XServer::keys(const QString& window, const QString& keys) const
{
    // No window manager: the focus is given directly, then the keys go to
    // whatever has it.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    return xdotool({QStringLiteral("key"), keys});
}

QSize XServer::size(const QString& window) const
{
    // WINDOW=..., X=..., Y=..., WIDTH=..., HEIGHT=..., SCREEN=...
    int w = -1, h = -1;
    QString shell;
    xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &shell);
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            w = line.mid(6).toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            h = line.mid(7).toInt();
    }
    return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

bool XServer::click(const QString& window, int x, int y) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y)});
    return xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

bool XServer::openMenu(const QString& window, const QString& keys) const
{
    // Every mapped window, popups included (they carry no title).
    auto shown = [this] {
        QString ids;
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("")},
                &ids);
        return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    };
    const int before = shown();
    if (!this->keys(window, keys))
        return false;
    return WaitUntil([&] { return shown() > before; }, 10000);
}
