#include "errkit/ErrKit.h"

#include "AppPaths.h"
#include "MsgBox.h"
#include "errkit/RunError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

namespace ErrKit {
namespace {

constexpr qint64 MaxLogSize = 1024 * 1024;  // then the old log moves to ".1"

void writeLog(const QString& line)
{
    const QString path = LogPath();
    {
        QFile probe(path);
        if (probe.size() > MaxLogSize) {
            QFile::remove(path + QStringLiteral(".1"));
            QFile::rename(path, path + QStringLiteral(".1"));
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;  // the log never stops the program
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString who = QStringLiteral("%1[%2]").arg(AppPaths::ExeName()).arg(QCoreApplication::applicationPid());
    // One write per line, so copies running at once do not mix their lines.
    f.write((stamp + QLatin1Char(' ') + who + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}

QString where(const QString& module, const QString& procedure, const QString& arguments)
{
    QString s = module + QLatin1Char('/') + procedure;
    if (!arguments.isEmpty())
        s += QStringLiteral(" (") + arguments + QLatin1Char(')');
    return s;
}

}  // namespace

QString LogPath() { return AppPaths::StateFolder() + QStringLiteral("errkit.log"); }

}  // namespace ErrKit

void ErrKitPush(const QString& module, const QString& procedure, const QString& arguments)
{
    ErrKit::writeLog(QStringLiteral("ENTER ") + ErrKit::where(module, procedure, arguments));
}

void ErrKitPop(const QString& module, const QString& procedure, const QString& arguments)
{
    ErrKit::writeLog(QStringLiteral("EXIT ") + ErrKit::where(module, procedure, arguments));
}

int ErrKitError(const QString& module, const QString& procedure, const RunError& error)
{
    const QString place = ErrKit::where(module, procedure, QString());
    const QString prompt = QStringLiteral("Error %1: %2\nin %3\n\n"
                                          "Retry repeats the statement, Ignore continues with the next one, "
                                          "Abort leaves the procedure.")
                               .arg(error.Number())
                               .arg(error.Description(), place);
    const int box = MsgBox::Show(prompt, MsgBox::AbortRetryIgnore | MsgBox::Critical, QStringLiteral("Error"));
    const int answer = box == MsgBox::IdRetry ? ErrKit::Repeat : box == MsgBox::IdIgnore ? ErrKit::Continue
                                                                                        : ErrKit::Leave;
    static const char* const names[] = {"", "repeat", "continue", "leave"};
    ErrKit::writeLog(QStringLiteral("ERROR %1 \"%2\" in %3: %4")
                         .arg(error.Number())
                         .arg(error.Description(), place, QLatin1String(names[answer])));
    return answer;
}
