// pageout as a real process on an X server of its own, printing the
// satellite picture of the demonstration archive in each mode (mode "B"
// through its window's "&Print" after the adjusting box): the Print dialog
// is answered with Enter (its choice without CUPS printers is "Print to
// File (PDF)" into $HOME/print.pdf), and the PDF is read back with
// pdftotext and pdftoppm.
#include "support/DemoService.h"
#include "support/XServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Mode {
    const char* mode;
    bool adjustsFirst;  // greyscale: a box, then the window's "&Print"
    bool colour;        // colour on the page
    bool picture;       // the picture's areas print dark (a fax page
                        // prints water and land white)
};

class PageoutPdf : public ::testing::TestWithParam<Mode> {};

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

TEST_P(PageoutPdf, PrintsThePictureWithItsTitleToAPdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "no pdftotext or pdftoppm";
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "no Xvfb or xdotool";
    DemoService demo;
    ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
    // The picture as a retrieval unpacks it into temp.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), demo.serviceFolder() + QStringLiteral("NMBR1.ZIP"),
                                          QStringLiteral("-d"), demo.home() + QStringLiteral("temp")});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    const QString picture = demo.home() + QStringLiteral("temp/SATPHOTO.GIF");
    ASSERT_TRUE(QFile::exists(picture));

    QTemporaryDir userHome;
    QProcessEnvironment env = x.environment(demo.environment());
    env.insert(QStringLiteral("HOME"), userHome.path());
    const QString pdf = userHome.filePath(QStringLiteral("print.pdf"));
    auto pageout = demo.start(QStringLiteral("pageout"),
                              {picture + QStringLiteral(",Storm track,") + QLatin1String(GetParam().mode)}, env);

    const QString dialog = x.waitForWindow(QStringLiteral("^Print$"), 20000);
    ASSERT_FALSE(dialog.isEmpty()) << demo.errors(QStringLiteral("pageout")).toStdString();
    ASSERT_TRUE(x.keys(dialog, QStringLiteral("Return")));
    if (GetParam().adjustsFirst) {
        // "Adjust the brightness and contrast ...": OK, then "&Print".
        const QString box = x.waitForWindow(QStringLiteral("^PAGEOUT$"), 20000);
        ASSERT_FALSE(box.isEmpty());
        ASSERT_TRUE(x.keys(box, QStringLiteral("Return")));
        ASSERT_TRUE(WaitUntil([&] { return x.findWindow(QStringLiteral("^PAGEOUT$")).isEmpty(); }, 10000));
        const QString main = x.waitForWindow(QStringLiteral("^Storm track$"), 10000);
        ASSERT_FALSE(main.isEmpty());
        ASSERT_TRUE(x.keys(main, QStringLiteral("alt+p")));
    }
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(pdf).size() > 0 && pageout->state() == QProcess::NotRunning; },
                          30000)
                || QFileInfo(pdf).size() > 0)
        << demo.errors(QStringLiteral("pageout")).toStdString();
    if (GetParam().adjustsFirst) {
        // The adjusting window stays for another print until "&Exit".
        x.keys(x.findWindow(QStringLiteral("^Storm track$")), QStringLiteral("alt+e"));
    }
    EXPECT_TRUE(demo.run(*pageout, 20000));
    EXPECT_EQ(pageout->exitStatus(), QProcess::NormalExit) << demo.errors(QStringLiteral("pageout")).toStdString();
    EXPECT_EQ(pageout->exitCode(), 0) << demo.errors(QStringLiteral("pageout")).toStdString();

    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("Storm track")));
    QTemporaryDir pages;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, pages.filePath(QStringLiteral("page"))});
    const QImage page(pages.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    int coloured = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x0 = 0; x0 < page.width(); ++x0) {
            const QColor c = page.pixelColor(x0, y);
            if (std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40)
                ++coloured;
            if (c.lightness() < 200)
                ++dark;
        }
    // The picture is on the page: a good part of it is not paper white.
    if (GetParam().picture)
        EXPECT_GT(dark, page.width() * page.height() / 20);
    else
        EXPECT_LT(dark, page.width() * page.height() / 20);
    if (GetParam().colour)
        EXPECT_GT(coloured, page.width() * page.height() / 20);
    else
        EXPECT_EQ(coloured, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageoutPdf,
                         ::testing::Values(Mode{"C", false, true, true}, Mode{"F", false, false, false},
                                           Mode{"B", true, false, true}, Mode{"A", false, true, true}),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
