#include "AppPaths.h"
#include "Form1.h"
#include "MsgBox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("COMMDESK"));
    AppPaths::EnterProgramFolder();
    Form1 form;
    form.show();
    return app.exec();
}
