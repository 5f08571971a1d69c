#include "AppPaths.h"
#include "MsgBox.h"
#include "SLOTPLAN1.h"
#include "SlotForm.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("STORMEYE ONLINE Internet Scheduler"));
    AppPaths::EnterProgramFolder();

    // The command line as the legacy program received it: the arguments
    // after the program name, joined by single blanks.
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));

    // Main.
    SLOTPLAN1::StartTime = 0;
    SLOTPLAN1::EndTime = 23 * 60 + 59;
    SlotForm form;
    if (!form.Form_Load(commandLine))
        return 0;
    SLOTPLAN1::CenterForm(&form);
    form.show();
    return app.exec();
}
