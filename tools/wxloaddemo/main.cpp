// wxload-demo [BYPASS]
// Stands in for the weather-data loader in the demonstration: the modem
// program starts it in the program folder after unpacking an archive into
// the folder "temp". It records what it was handed - its arguments, its
// working folder and the files in temp with their sizes - in "wxload.log"
// of the working folder. Started without BYPASS (a
// retrieval by button) it also shows that in a window; with BYPASS (an
// unattended or scheduled run) it shows nothing and ends at once.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>
#include <memory>

int main(int argc, char** argv)
{
    // Decide before any window system is needed: a bypassed run may have
    // none, and shows nothing, so it runs without one (and quietly, as an
    // unattended run under cron wants).
    bool bypass = false;
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("BYPASS"))
            bypass = true;
    const std::unique_ptr<QCoreApplication> app =
        bypass ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);

    QString report;
    QTextStream out(&report);
    out << "wxload started " << QDateTime::currentDateTime().toString(Qt::ISODate) << "\n";
    out << "arguments:";
    for (const QString& a : app->arguments().mid(1))
        out << " [" << a << "]";
    if (app->arguments().size() < 2)
        out << " (none)";
    out << "\nworking folder: " << QDir::currentPath() << "\n";
    const QDir temp(QDir::current().filePath(QStringLiteral("temp")));
    out << "files in temp:\n";
    const QFileInfoList files = temp.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        out << "  " << f.fileName() << "  " << f.size() << " bytes\n";
    if (files.isEmpty())
        out << "  (none)\n";
    out.flush();

    QFile log(QDir::current().filePath(QStringLiteral("wxload.log")));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write(report.toUtf8() + "\n");
        log.close();  // on disk before the window waits for the user
    }

    if (!bypass) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("wxload (demonstration)"),
                        QStringLiteral("The weather-data loader would now load the received data."),
                        QMessageBox::Ok);
        box.setInformativeText(report);
        box.exec();
    }
    return 0;
}
