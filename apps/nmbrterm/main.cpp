#include "COMMDESK1.h"
#include "MsgBox.h"
#include "TermSignals.h"

#include <QApplication>
#include <QStringList>

#include <signal.h>

namespace {

// The command line as one text after the program's name, as the old
// program received it.
QString commandLineOf(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words.join(QLatin1Char(' '));
}

bool unset(const char* name) { return qEnvironmentVariableIsEmpty(name); }

// Qt's own notes that a run without a desktop session brings on every
// start: no runtime folder, and the offscreen platform's windows taking no
// size hints. Nobody can act on them, and cron mails every line a run
// writes, so an unattended run leaves them out; the rest goes on as before.
QtMessageHandler g_qtOutput = nullptr;

void unattendedOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
        || message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    g_qtOutput(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    // A file growing past the user's file-size limit (ulimit -f) would end
    // the program on the spot, in the middle of a call, by the kernel's
    // SIGXFSZ. Caught, the write fails instead, as on a full disk: a
    // capture file is closed with the reason, a download breaks off. (A
    // handler, not "ignore": the programs started from here get the
    // default back.)
    struct sigaction fileTooLarge {};
    fileTooLarge.sa_handler = [](int) {};
    sigemptyset(&fileTooLarge.sa_mask);
    fileTooLarge.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &fileTooLarge, nullptr);
    // An unattended run started without a display (from cron) runs on the
    // offscreen platform, where message boxes go to standard error, instead
    // of failing to connect to a display. So does one whose X display cannot
    // be reached (a crontab that names the display of a user who has logged
    // out): X first, then offscreen. A platform chosen explicitly stays.
    const bool unattended = COMMDESK1::UnattendedRun(commandLineOf(argc, argv));
    if (unattended && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", unset("DISPLAY") ? "offscreen" : "xcb;offscreen");
    if (unattended)
        g_qtOutput = qInstallMessageHandler(unattendedOutput);
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("COMMDESK"));
    // Logout, a service manager's stop and Ctrl+C end the program as its
    // close box does.
    TermSignals::Install([](int) { COMMDESK1::ShutDown(); });
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    int status = COMMDESK1::Main(commandLine);
    if (status < 0)
        status = app.exec();
    COMMDESK1::Finish();
    TermSignals::Remove();
    return status;
}
