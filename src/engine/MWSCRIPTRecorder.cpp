// The script recorder: keeps what the user does on a control as steps and
// writes them as a script when recording stops.
#include "MWSCRIPT.h"

#include "comm/CommControl.h"
#include "MsgBox.h"
#include "RodezOdaz.h"

#include <QFile>
#include <QPointer>
#include <QStringList>

using namespace RodezOdaz;

namespace MWSCRIPT {

namespace {

QString trimBlanks(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

struct RecorderState {
    short autoProcess = 0;
    short rThreshold = 0;
    QString fileName;
    QPointer<CommControl> comm;  // cleared when the control goes
} g_recorder;
}  // namespace

void ScriptRecord(CommControl* comm, QString& fileName, int trimLength)
{
    if (!fileName.isEmpty()) {
        if (!comm)
            return;
        g_recorder.fileName = fileName;
        g_recorder.comm = comm;
        RecordTrimLength = trimLength;
        g_recorder.autoProcess = comm->AutoProcess();
        g_recorder.rThreshold = comm->RThreshold();
        RecordedSteps.clear();
        RecordScriptStep(QStringLiteral("PORT"), QString::number(comm->CommPort()));
        RecordScriptStep(QStringLiteral("TIMEOUT"), QStringLiteral("60"));
        RecordScriptStep(QStringLiteral("ON_TIMEOUT_GOTO"), QStringLiteral(":TIMEOUT"));
        comm->setAutoProcess(0);
        comm->setRThreshold(1);
        Recording = True16;
        return;
    }
    if (!Recording)
        return;
    CommControl* target = comm ? comm : g_recorder.comm.data();
    if (target) {
        target->setAutoProcess(g_recorder.autoProcess);
        target->setRThreshold(g_recorder.rThreshold);
    }
    Recording = False16;
    const QString name = g_recorder.fileName;
    if (!WriteRecordedScript(name))
        MsgBox::Show(QStringLiteral("The recorded script could not be written to ") + name,
                     MsgBox::OKOnly | MsgBox::Exclamation);
    g_recorder.fileName.clear();
}

void RecordOut(const QString& text)
{
    if (Recording)
        RecordScriptStep(QStringLiteral("OUT"), text);
}

void RecordIn(const QString& text)
{
    if (Recording)
        RecordScriptStep(QStringLiteral("IN"), text);
}

bool WriteRecordedScript(const QString& fileName)
{
    QList<QPair<QString, QString>> steps = RecordedSteps;
    const QString kWait = QStringLiteral("WAITFOR"), kSend = QStringLiteral("SEND");

    // Pass 1: rename, and remove the remote side's echo of typed text.
    QString echo;
    for (auto& s : steps) {
        if (s.first.isEmpty())
            continue;
        if (s.first == QLatin1String("IN"))
            s.first = kWait;
        else if (s.first == QLatin1String("OUT"))
            s.first = kSend;
        if (s.first == kSend) {
            echo += s.second.toUpper();
        } else if (s.first == kWait) {
            while (!echo.isEmpty()) {
                if (!s.second.isEmpty() && echo.at(0) == s.second.at(0).toUpper())
                    s.second.remove(0, 1);
                echo.remove(0, 1);
            }
            if (s.second.isEmpty())
                s.first.clear();
        }
    }

    // Pass 2: join runs of typed and of received text.
    int previous = -1;
    for (int i = 0; i < steps.size(); ++i) {
        auto& s = steps[i];
        if (s.first.isEmpty())
            continue;
        if (s.first != kSend && s.first != kWait) {
            previous = i;
            continue;
        }
        if (previous >= 0 && steps[previous].first == s.first) {
            steps[previous].second += s.second;
            s.first.clear();
            continue;
        }
        previous = i;
    }

    // Pass 3: write.
    QByteArray out;
    static const QStringList quoted = {"WAITFOR", "SEND", "PROTOCOL", "SETTINGS", "DOWNLOAD", "UPLOAD", "CAPTURE"};
    for (const auto& s : steps) {
        if (s.first.isEmpty())
            continue;
        QString arg = s.second;
        if (s.first == kWait && RecordTrimLength > 0 && arg.size() > RecordTrimLength)
            arg = arg.right(RecordTrimLength);
        const QString command = CtrlToCaret(s.first);
        arg = CtrlToCaret(arg);
        QString line = command + QLatin1Char(' ');
        if (quoted.contains(s.first)) {
            line += QLatin1Char('"') + arg + QLatin1Char('"');
        } else if (s.first == QLatin1String("DIAL")) {
            std::int16_t from = 1;
            const int comma = InStrLast(from, arg, QStringLiteral(","));
            // The number quoted, then a comma, a blank and the attempt count.
            if (comma > 0)
                line += QLatin1Char('"') + arg.left(comma - 1) + QStringLiteral("\", ") + trimBlanks(arg.mid(comma));
            else
                line += QLatin1Char('"') + arg + QLatin1Char('"');
        } else {
            line += arg;
        }
        out += line.toLatin1() + "\r\n";
    }
    out += ":TIMEOUT\r\nEND\r\n";
    QFile f(fileName);
    if (fileName.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(out) == out.size();
    f.close();
    return ok;
}

}  // namespace MWSCRIPT
