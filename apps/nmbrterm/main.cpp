#include "COMMDESK1.h"
#include "MsgBox.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("COMMDESK"));
    // The command line as one text after the program's name.
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    int status = COMMDESK1::Main(commandLine);
    if (status < 0)
        status = app.exec();
    COMMDESK1::Finish();
    return status;
}
