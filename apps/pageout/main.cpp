#include "MsgBox.h"
#include "pageout.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MsgBox::SetAppTitle(QStringLiteral("PAGEOUT"));
    // The legacy program got one command line; the shell has split ours at
    // blanks, so join it again ("pic.bmp,Storm track,C").
    const QStringList args = app.arguments().mid(1);
    pageout form;
    form.setCommandLine(args.join(QLatin1Char(' ')));
    form.Form_Load();
    if (form.Ended())
        return 0;
    QObject::connect(&form, &pageout::programEnded, &app, [&app] { app.exit(0); });
    return app.exec();
}
