#include "AccountFiles.h"

#include "AppPaths.h"
#include "files/InputFields.h"
#include "files/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace AccountFiles {

QString DataFolder() { return AppPaths::DataFolder(); }

QString DataFile(const QString& name) { return AppPaths::DataFile(name); }

bool ReadAccount(Account* account, QString* error)
{
    *account = Account();
    QFile f(DataFile(QStringLiteral("nmbr.inf")));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("File not found: %1").arg(f.fileName());
        return false;
    }
    // One line of three fields. A field runs at most to the line's end: a
    // last quoted field that is not closed ends there, without the line end.
    QString line = QString::fromLatin1(f.readLine());
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    InputFields r(line);
    r.next(&account->phone) && r.next(&account->id) && r.next(&account->password);
    return true;
}

static QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

bool WriteAccount(const Account& account, QString* error)
{
    const QString path = DataFile(QStringLiteral("nmbr.inf"));
    const QString line = quoted(account.phone) + QLatin1Char(',') + quoted(account.id) + QLatin1Char(',') +
                         quoted(account.password) + QStringLiteral("\r\n");
    QString why;
    if (!PrivateFile::Write(path, line.toLatin1(), &why)) {
        *error = QStringLiteral("\"%1\" could not be written: %2").arg(path, why);
        return false;
    }
    return true;
}

bool WriteLoginScript(const Account& account, PhoneForm form, QString* error)
{
    QFile in(DataFile(QStringLiteral("dummy.scr")));
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("File not found: %1").arg(in.fileName());
        return false;
    }
    QString text = QString::fromLatin1(in.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the template's last line end

    QString out;
    for (const QString& line : lines) {
        const QString head = line.left(6);
        if (head == QLatin1String("*PHONE"))
            out += form == PhoneForm::Dial ? QStringLiteral("DIAL ") + quoted(account.phone) + QStringLiteral(", 20")
                                           : QStringLiteral("SEND ") + quoted(QStringLiteral("atdt") + account.phone);
        else if (head == QLatin1String("*SERNO"))
            out += QStringLiteral("SEND ") + quoted(account.id);
        else if (head == QLatin1String("*PWORD"))
            out += QStringLiteral("SEND ") + quoted(account.password);
        else
            out += line;
        out += QStringLiteral("\r\n");
    }
    const QString path = DataFile(QStringLiteral("nmbr.scr"));
    QString why;
    if (!PrivateFile::Write(path, out.toLatin1(), &why)) {
        *error = QStringLiteral("\"%1\" could not be written: %2").arg(path, why);
        return false;
    }
    return true;
}

QString Unstorable(const QString& value, const QString& what)
{
    for (const QChar c : value)
        if (c == QLatin1Char('"') || c == QLatin1Char('^') || c == QLatin1Char('\'') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return QStringLiteral("The %1 cannot hold a double quote (\"), a caret (^), an apostrophe (') or a line "
                                  "end.  Please type it again.")
                .arg(what);
    // The files keep one byte a character: Latin-1, as the script sends it.
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i].unicode() > 0xFF) {
            const qsizetype n = value[i].isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
            return QStringLiteral("The %1 cannot hold the character \"%2\": the account file and the login script "
                                  "keep only the characters of the Latin-1 code page.  Please type it again.")
                .arg(what, value.mid(i, n));
        }
    return QString();
}

}  // namespace AccountFiles
