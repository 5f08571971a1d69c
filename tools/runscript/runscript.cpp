// runscript - runs one script file on a serial device without the main
// window, for developers, tests and benchmarks.
//
//   runscript --port DEVICE [--settings 2400,N,8,1] [--download-dir DIR]
//             [--quiet] SCRIPT
//
// The control gets the Tag "PortOne", the generic modem's strings and the
// given line settings, and is opened on DEVICE. Files received by a
// transfer are written to DIR (default: the current folder) under the
// sender's name reduced to a safe base name. INPUT lines read their answer
// from standard input (the prompt goes to standard error); other message
// boxes are answered OK. Status texts go to standard error unless --quiet.
//
// Output on standard output, three lines:
//   result CODE MESSAGE
//   line NUMBER
//   text LINE-TEXT
// Exit status: 0 when the run completed (line number 0), 1 when it stopped
// at a line, 2 when the arguments are wrong or the device cannot be opened.
#include "MWMODEM1.h"
#include "MWSCRIPT.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "StatusSink.h"
#include "comm/CommControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

CommControl* g_comm = nullptr;
bool g_stopped = false;

// STOP: the tool's shut-down is closing the port; the result is printed
// as for any other end.
void stopHandler()
{
    g_stopped = true;
    if (g_comm && g_comm->PortOpen())
        g_comm->setPortOpen(false);
}

// The name a received file is stored under: the sender's name without any
// folder part, never empty, "." or "..".
QString safeName(const QString& sent)
{
    QString base = sent;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    base.remove(QChar(0));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("UNNAMED");
    return base;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("runscript"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one script file on a serial device."));
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Serial device."), QStringLiteral("DEVICE"));
    QCommandLineOption settingsOpt(QStringLiteral("settings"), QStringLiteral("Line settings."),
                                   QStringLiteral("SETTINGS"), QStringLiteral("2400,N,8,1"));
    QCommandLineOption dirOpt(QStringLiteral("download-dir"), QStringLiteral("Folder for received files."),
                              QStringLiteral("DIR"), QDir::currentPath());
    QCommandLineOption quietOpt(QStringLiteral("quiet"), QStringLiteral("No status texts."));
    parser.addOptions({portOpt, settingsOpt, dirOpt, quietOpt});
    parser.addPositionalArgument(QStringLiteral("SCRIPT"), QStringLiteral("Script file."));
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.isSet(portOpt) || parser.positionalArguments().size() != 1) {
        err << "usage: runscript --port DEVICE [--settings 2400,N,8,1] [--download-dir DIR] SCRIPT\n";
        return 2;
    }
    const bool quiet = parser.isSet(quietOpt);
    QString downloadDir = QFileInfo(parser.value(dirOpt)).absoluteFilePath();
    if (!QFileInfo(downloadDir).isDir()) {
        err << "runscript: no such folder: " << downloadDir << "\n";
        return 2;
    }
    if (!downloadDir.endsWith(QLatin1Char('/')))
        downloadDir += QLatin1Char('/');

    CommControl comm;
    g_comm = &comm;
    comm.setTag(QStringLiteral("PortOne"));
    comm.setDevicePath(parser.value(portOpt));
    if (!comm.setSettings(parser.value(settingsOpt))) {
        err << "runscript: invalid settings " << parser.value(settingsOpt) << ": " << comm.LastError() << "\n";
        return 2;
    }
    if (!comm.setPortOpen(true)) {
        err << "runscript: cannot open " << parser.value(portOpt) << ": " << comm.LastError() << "\n";
        return 2;
    }
    const int slot = MWMODEM1::GetCommIndex(&comm);
    RodezOdaz::PortModems[slot - 1] = ModemRecord::Generic();

    StatusSink::SetWriter([&](const QString& text) {
        if (!quiet) {
            err << "status " << text << "\n";
            err.flush();
        }
    });
    MsgBox::SetResponder([&](const MsgBox::Request& r, QString* text) {
        if (r.kind == MsgBox::Request::Input) {
            err << r.prompt << " ";
            err.flush();
            std::string answer;
            if (!std::getline(std::cin, answer))
                return int(MsgBox::IdCancel);
            *text = QString::fromLocal8Bit(answer.c_str());
            return int(MsgBox::IdOK);
        }
        if (!quiet)
            err << "message " << r.prompt << "\n";
        return int(MsgBox::IdOK);
    });

    // As the main window does: each incoming file is named in the download
    // folder at "Preparing File".
    QObject::connect(&comm, &CommControl::OnComm, &comm, [&] {
        if (comm.CommEvent() != CommControl::comEvXferStatus)
            return;
        if (comm.XferStatus() == 2 && RodezOdaz::MW_TransferType == RodezOdaz::XferDownload)
            comm.setXferFileName(downloadDir + safeName(comm.XferFileName()));
        if (!quiet)
            err << "transfer status " << comm.XferStatus() << " " << comm.XferFileName() << "\n";
    });

    MWSCRIPT::SetStopHandler(stopHandler);
    QString script = parser.positionalArguments().first();
    std::int16_t line = 0;
    QString text;
    MWSCRIPT::RunScript(&comm, script, line, text);

    QTextStream out(stdout);
    out << "result " << RodezOdaz::GetLastResult() << " " << RodezOdaz::ResultMessage() << "\n";
    out << "line " << line << "\n";
    out << "text " << MWSCRIPT::ShownLine(text) << "\n";
    out.flush();
    if (comm.PortOpen())
        comm.setPortOpen(false);
    g_comm = nullptr;
    return line == 0 && !g_stopped ? 0 : 1;
}
