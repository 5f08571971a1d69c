// mkaccount
// Reads three lines from standard input - the access phone number, the
// account id and the password - and writes the account file "nmbr.inf" and
// the login script "nmbr.scr" (from the template "dummy.scr") in the data
// folder of the program folder ($STORMEYE_HOME), exactly as confirming the
// phone-number dialog does. The password never appears on a command line.
// A value the files cannot hold (empty, a double quote, a caret, an
// apostrophe, a character outside their Latin-1 code page) is refused:
// nothing is written and the status is 2.
#include "AccountFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: mkaccount < LINES (phone number, account id, password; one a line)\n");
        return QString::fromLocal8Bit(argv[1]) == QLatin1String("--help") ? 0 : 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    QTextStream lines(&in);
    AccountFiles::Account account;
    account.phone = lines.readLine();
    account.id = lines.readLine();
    account.password = lines.readLine();
    for (const auto& [value, what] : {std::pair{account.phone, QStringLiteral("phone number")},
                                      std::pair{account.id, QStringLiteral("account id")},
                                      std::pair{account.password, QStringLiteral("password")}}) {
        const QString problem = AccountFiles::Unstorable(value, what);
        if (value.isEmpty() || !problem.isEmpty()) {
            std::fprintf(stderr, "mkaccount: %s\n",
                         qPrintable(problem.isEmpty() ? QStringLiteral("the %1 is empty").arg(what) : problem));
            return 2;
        }
    }
    QString error;
    if (!AccountFiles::WriteAccount(account, &error) ||
        !AccountFiles::WriteLoginScript(account, AccountFiles::PhoneForm::Dial, &error)) {
        std::fprintf(stderr, "mkaccount: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(AccountFiles::DataFolder()));
    return 0;
}
