#include "XServer.h"

#include "SimModem.h"

#include <QCoreApplication>
#include <QStandardPaths>

XServer::~XServer()
{
    stop();
}

bool XServer::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return false;
    // A display number of our own choosing: the server's lock file keeps two
    // servers off one number. (Letting the server look for a free number
    // itself makes each new server try the numbers in use, and a try
    // removes the socket file of the server that holds the number.)
    const int base = 20 + int(QCoreApplication::applicationPid() % 400) * 2;
    for (int n = base; n < base + 40; ++n) {
        if (startOn(n))
            return true;
    }
    return false;
}

bool XServer::startOn(int number)
{
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));  // the modem-line library is for the programs under test
    m_server->setProcessEnvironment(env);
    // -displayfd: the server writes its number once it takes connections.
    // -noreset: by default the server resets whenever its last client
    // leaves, and a program connecting during the reset is turned away;
    // each xdotool call is such a client.
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server->waitForStarted(10000))
        return false;
    const bool listening = !WaitForFirstLine(*m_server, 20000).isEmpty();
    m_display = QStringLiteral(":%1").arg(number);
    // A client must get in before the server counts as started.
    if (listening && WaitUntil([&] { return xdotool({QStringLiteral("getdisplaygeometry")}); }, 10000))
        return true;
    stop();
    m_display.clear();
    return false;
}

void XServer::stop()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
    }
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
    // A window that goes away while xdotool looks through the windows makes
    // the search fail although others match: a failed search is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString ids;
        if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern},
                    &ids) &&
            !ids.isEmpty())
            return ids.section(QLatin1Char('\n'), 0, 0);
    }
    return QString();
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

bool XServer::type(const QString& window, const QString& text) const
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    return xdotool({QStringLiteral("type"), text});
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

bool XServer::drag(const QString& window, QPoint from, QPoint to) const
{
    auto moveTo = [&](QPoint p) {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(p.x()),
                        QString::number(p.y())});
    };
    if (!moveTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    // Past the drag distance first, then on towards the target; the last
    // moves are short so the target sees the pointer over it.
    bool ok = true;
    const int steps = 8;
    for (int i = 1; i <= steps && ok; ++i)
        ok = moveTo(from + (to - from) * i / steps);
    ok = ok && moveTo(to + QPoint(1, 0)) && moveTo(to);
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && ok;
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
