#include "AppPaths.h"
#include "MsgBox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("PAGEOUT"));
    AppPaths::EnterProgramFolder();
    return 0;
}
