// mksysdb [--jet3] [--land COLOUR] [--water COLOUR] [--signon] FILE
// Writes a system database with the tables the programs read: "system
// Preferences" (sign-on flag, land and water colours for fax printing) and
// "user". With --signon the users come from standard input, one per line:
// ID, a tab, the password, and optionally a tab and "noupdate" for a user
// without the update right. Passwords are stored scrambled with the
// installation's key (ScrambleKey in [Signon] of nmbrterm's settings file),
// so they never appear on a command line. Colours are numbers as the
// database holds them (blue * 65536 + green * 256 + red), decimal or &H/0x hex.
// A missing folder of FILE is made.
#include "AppPaths.h"
#include "JetWriter.h"
#include "ProfileFile.h"
#include "SESIGNON.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mksysdb [--jet3] [--land COLOUR] [--water COLOUR] [--signon] FILE\n"
                         "  with --signon, users are read from standard input: ID<TAB>PASSWORD[<TAB>noupdate]\n");
    return 2;
}

bool parseColour(QString text, qint32* out)
{
    bool ok = false;
    qint64 v = 0;
    if (text.startsWith(QLatin1String("&H"), Qt::CaseInsensitive) || text.startsWith(QLatin1String("0x")))
        v = text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    if (!ok || v < 0 || v > 0xFFFFFF)
        return false;
    *out = qint32(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    JetWriter::SystemDb db;
    db.landcolor = 0x008000;   // green land
    db.watercolor = 0xFF0000;  // blue water
    JetWriter::Version version = JetWriter::Version::Jet4;
    QString file;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        } else if (a == QLatin1String("--jet3")) {
            version = JetWriter::Version::Jet3;
        } else if (a == QLatin1String("--signon")) {
            db.signon = true;
        } else if (a == QLatin1String("--land") || a == QLatin1String("--water")) {
            if (i + 1 >= args.size() || !parseColour(args[i + 1], a == QLatin1String("--land") ? &db.landcolor
                                                                                                : &db.watercolor))
                return usage();
            ++i;
        } else if (a.startsWith(QLatin1Char('-')) || !file.isEmpty()) {
            return usage();
        } else {
            file = a;
        }
    }
    if (file.isEmpty())
        return usage();

    if (db.signon) {
        // The key of the modem program's settings file, which checks the passwords.
        const QString ini = AppPaths::SettingsFilePath(QStringLiteral("nmbrterm.INI"));
        const QString key = ProfileFile(ini).readString(QLatin1String(SESIGNON::KeySection),
                                                        QLatin1String(SESIGNON::KeyName), QString(), 256);
        if (key.size() != SESIGNON::KeyLength) {
            std::fprintf(stderr, "mksysdb: set a %d-character key %s in section [%s] of %s first\n",
                         SESIGNON::KeyLength, SESIGNON::KeyName, SESIGNON::KeySection, qPrintable(ini));
            return 1;
        }
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        QTextStream lines(&in);
        QString line;
        while (lines.readLineInto(&line)) {
            if (line.trimmed().isEmpty())
                continue;
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 2 || f.size() > 3 || f[0].isEmpty() ||
                (f.size() == 3 && f[2] != QLatin1String("noupdate"))) {
                std::fprintf(stderr, "mksysdb: a user line is ID<TAB>PASSWORD[<TAB>noupdate]\n");
                return 2;
            }
            JetWriter::SystemUser user;
            user.id = f[0];
            QString scrambled = f[1];
            SESIGNON::encrypt(scrambled, key);
            user.password = scrambled;
            user.update = f.size() < 3;
            db.users << user;
        }
    }
    // The folder is made when missing ("database" of a new program folder).
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "mksysdb: the folder %s cannot be made\n", qPrintable(folder));
        return 1;
    }
    QString error;
    if (!JetWriter::WriteSystemDb(file, version, db, &error)) {
        std::fprintf(stderr, "mksysdb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
