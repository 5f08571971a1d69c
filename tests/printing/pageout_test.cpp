/*
 * Tests the program that prints one picture with a title, first its layout arithmetic on its own
 * and then whole runs. A run takes a command line of picture file, title and mode letter, loads
 * the picture, shows the printer dialog, and then prints, converts the picture for adjustment, or
 * prints nothing, as the mode says. The dialog, the message boxes, the fax colours and the answers
 * of the print system are replaced through hooks shared by the whole process, so a test sets them
 * before it starts a run and the fixture clears them afterwards. Results are judged from the PDF,
 * drawn back to grey pixels or read as text, from the bytes of the picture file, which show
 * whether a conversion was saved over it, and from the window's state.
 */
#include "FaxColours.h"
#include "JetWriter.h"
#include "TestEnv.h"
#include "errkit/ErrKit.h"
#include "errkit/RunError.h"
#include "imaging/ImgCtl.h"
#include "pageout.h"
#include "vbfunctions.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A page of 8 x 11 inches at 600 dots per inch: 4800 x 6600 printer pixels.
void choosePdf(QPrinter& printer, const QString& pdf)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(600);
    // The zero margins leave the whole 4800 pixels to the program, and the expected positions
    // below rest on that: 90 % is 4320, with 240 left at either side. Drawn back at 100 dpi, six
    // printer pixels become one, which gives 720 and 40.
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(8, 11), QPageSize::Inch), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
}

// A grey picture read back from a PDF page with pdftoppm.
struct Page {
    int width = 0, height = 0;
    QByteArray grey;
    // The pixels lie row after row without padding. The cast matters where char is signed: paper
    // white, 255, would otherwise read as -1 and count as dark.
    int at(int x, int y) const { return quint8(grey[y * width + x]); }
    bool dark(int x, int y) const { return at(x, y) < 128; }
    // Bounding box of the dark pixels in rows [fromRow, height).
    QRect darkBox(int fromRow = 0) const
    {
        // The edges start outside the page on the wrong sides, so the first dark pixel sets all
        // four. If none is dark, r stays -1 and a null rectangle comes back, for which isValid()
        // is false. The corners belong to the rectangle, so its width is r - l + 1.
        int l = width, t = height, r = -1, b = -1;
        for (int y = fromRow; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (dark(x, y)) {
                    l = std::min(l, x); r = std::max(r, x);
                    t = std::min(t, y); b = std::max(b, y);
                }
        return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
    }
};

// Draws the first page through pdftoppm, which must be installed. On a failure the result is an
// empty Page of width 0, in which darkBox() finds nothing and at() must not be called; callers
// therefore assert the size before they look at pixels.
Page renderPdf(const QString& pdf, int dpi)
{
    QTemporaryDir dir;
    QProcess p;
    // With -singlefile the output is named page.pgm, without a page number added to the name, and
    // -gray makes it one byte per pixel.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QFile f(dir.filePath(QStringLiteral("page.pgm")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // "P5\n<w> <h>\n255\n" then the pixels.
    const QList<QByteArray> head = all.left(64).split('\n');
    if (head.size() < 3 || head[0] != "P5")
        return {};
    const QList<QByteArray> wh = head[1].split(' ');
    Page page;
    page.width = wh[0].toInt();
    page.height = wh[1].toInt();
    // The three header lines lost their newlines in the split, hence the 3. For a page of 800 x
    // 1100 that is 2 + 8 + 3 + 3 = 16 bytes before the first pixel. Pixel bytes that happened to
    // fall into the first 64 land in later pieces of the split and are not used.
    const int offset = int(head[0].size() + head[1].size() + head[2].size() + 3);
    page.grey = all.mid(offset);
    // A header read wrongly or a file cut short shows here: 800 x 1100 needs exactly 880000 bytes.
    // Without this check at() could read past the end.
    if (page.grey.size() != page.width * page.height)
        return {};
    return page;
}

// The dash sends the text to standard output. If pdftotext cannot run, the result is empty and a
// search for the title in it fails.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that cannot be opened gives the same empty result as an empty file, so tests that index
// into the bytes need a file that is there.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Gives each test its own folders, its own PDF path and a fresh printer. Tests steer a run by
// changing the members dialog, pdf and boxes; dialogs counts how often the printer was asked for.
class PageoutTest : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir state;
    BoxAnswers boxes;
    QString pdf;
    int dialogs = 0;
    // What the Print dialog does: choose the PDF (true) or cancel (false).
    std::function<bool(QPrinter&)> dialog = [this](QPrinter& p) {
        // The path is read when the dialog is shown, not when the fixture is built, so a test may
        // point pdf somewhere else before its run.
        choosePdf(p, pdf);
        return true;
    };

    void SetUp() override
    {
        qputenv("STORMEYE_STATE", state.path().toLocal8Bit());
        pdf = home.path(QStringLiteral("temp/out.pdf"));
        vbfunctions::ResetPrinter();
        // The hook calls the member dialog afresh each time, so a test can replace it after SetUp,
        // even between two runs, and the count still goes up.
        vbfunctions::SetPrintDialog([this](QPrinter& p, QWidget*, int) {
            ++dialogs;
            return dialog(p);
        });
        // Colours are packed with red in the lowest byte: 0x008000 is the green (0, 128, 0) and
        // 0xFF0000 is pure blue, not red. They stand for land and water in the fax tests.
        FaxColours::SetSource([] { return FaxColours::Colours{0x008000, 0xFF0000}; });
    }
    void TearDown() override
    {
        // The hooks outlive the test, while the functions put into them refer to this fixture or
        // to locals of the test body. They have to go before the next test, or a later call would
        // reach objects that no longer exist.
        vbfunctions::SetPrintDialog({});
        vbfunctions::SetPrinterColorModes({});
        vbfunctions::SetJobRefusal({});
        vbfunctions::ResetPrinter();
        FaxColours::SetSource({});
        qunsetenv("STORMEYE_STATE");
    }

    QString picture(const QImage& img, const char* name = "temp/pic.bmp")
    {
        const QString path = home.path(QLatin1String(name));
        // The format is given outright, so the file is a Windows bitmap even under a name such as
        // pic.png or pic.jpg. Tests with such names also show that loading goes by the content and
        // not by the extension.
        img.save(path, "bmp");
        return path;
    }

    // Calls Form_Load() directly, without an event loop. When it returns, a run that prints or
    // gives up has already ended, while the greyscale mode hands back a window that waits for its
    // buttons and menus. The caller owns the window and can still inspect it after the end.
    std::unique_ptr<pageout> run(const QString& commandLine)
    {
        auto w = std::make_unique<pageout>();
        w->setCommandLine(commandLine);
        w->Form_Load();
        return w;
    }
};

}  // namespace

// The width is 90 % of the page, the height follows the picture's proportions, and the top is the
// end of the text lines plus a gap of 12 or 36. The third case shows the rounding: the top is
// 100.5 + 12 = 112.5, which becomes 112, and the height is 4324.5 / 2 = 2162.25, which becomes
// 2162.
TEST(PageoutLayout, PictureRectangleAsTheLegacyProgramComputedIt)
{
    const struct {
        double w, h, P, Q, T, y;
        int left, top, width, height;
    } cases[] = {
        // 90 % of a 4800 pixel page, centred; H = 2400 < S = 3000: 12 below the lines.
        {1000, 500, 4800, 6600, 50, 100, 240, 112, 4320, 2160},
        // A square picture: H = 4800 >= S, so 36 below.
        {1000, 1000, 4800, 6600, 50, 100, 240, 136, 4320, 4320},
        // Halves go to the even neighbour: width 0.9 * 4805 = 4324.5 -> 4324, left 240.25 -> 240.
        {1000, 500, 4805, 6600, 50, 100.5, 240, 112, 4324, 2162},
        {1000, 333, 1000, 6600, 50, 0, 50, 12, 900, 300},  // 299.7 -> 300
    };
    for (const auto& c : cases) {
        const auto r = pageout::PlacePicture(c.w, c.h, c.P, c.Q, c.T, c.y);
        EXPECT_EQ(r.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.height) << c.w << "x" << c.h;
    }
    // Ties go to the even neighbour, unlike std::round, which would make 3 out of 2.5. The last
    // value shows that anything past the half still rounds up.
    EXPECT_EQ(pageout::RoundHalfEven(2.5), 2);
    EXPECT_EQ(pageout::RoundHalfEven(3.5), 4);
    EXPECT_EQ(pageout::RoundHalfEven(112.5), 112);
    EXPECT_EQ(pageout::RoundHalfEven(2.51), 3);
}

TEST(PageoutLayout, TallPictureIsScaledToFitTheRestOfThePage)
{
    // 500 x 2000 at 90 % width would be 17280 high on a 6600 page.
    const auto r = pageout::PlacePicture(500, 2000, 4800, 6600, 50, 100);
    // The top stays where the gap of 36 puts it, and the size gives way. From 136 to the page end
    // there are 6464 pixels; at a ratio of 1 to 4 that leaves a width of 1616, centred again at
    // 1592 instead of the usual 240.
    EXPECT_EQ(r.top, 136);
    EXPECT_EQ(r.height, 6600 - 136);
    EXPECT_EQ(r.width, 1616);
    EXPECT_EQ(r.left, (4800 - 1616) / 2);
    EXPECT_LE(r.top + r.height, 6600);
}

TEST(PageoutLayout, ModeAColourDecision)
{
    // A colour mode of 1 or 2 settles the matter whatever the count says, so two colours in mode 2
    // still mean colour. The count matters when the mode is 0, and there 1 or 2 means greyscale.
    // Zero and -1 mean colour, so a printer that reports nothing is not pushed into the greyscale
    // path.
    const struct { int colorMode; std::int16_t numColors; bool grey; } cases[] = {
        {1, -1, true},   // monochrome
        {1, 0, true},
        {2, 2, false},   // colour
        {2, -1, false},
        {0, 2, true},    // not reported: two colours is black and white
        {0, 1, true},
        {0, -1, false},  // more colours than it can count: colour
        {0, 0, false},   // nothing reported: colour
        {0, 256, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageout::ModeAGreyscale(c.colorMode, c.numColors), c.grey) << c.colorMode << " " << c.numColors;
}

TEST_F(PageoutTest, ColourModePrintsTitleAboveThePictureAtNinetyPercent)
{
    const QString pic = picture(solid(1000, 500, qRgb(0, 0, 0)));
    const QByteArray before = fileBytes(pic);
    auto w = run(pic + QStringLiteral(",Storm track,C"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Storm track"));
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(fileBytes(pic), before);  // colour mode leaves the file alone
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Storm track")));

    // At 100 dpi the 4800 pixel page is 800 wide: picture 720 wide from 40.
    const Page page = renderPdf(pdf, 100);
    ASSERT_EQ(page.width, 800);
    ASSERT_EQ(page.height, 1100);
    // This box spans title and picture together, so its right and bottom edges say nothing about
    // the title. Its left edge does: the picture starts at 40, so a dark pixel left of 10 must
    // belong to the text.
    const QRect title = page.darkBox(0);
    ASSERT_TRUE(title.isValid());
    // The title is the first dark thing on the page, near the top left.
    EXPECT_LT(title.top(), 10);
    EXPECT_LT(title.left(), 10);
    // The picture: the dark rows that are full-width of the picture.
    int top = -1;
    // The three columns lie near both ends and in the middle of the picture, which runs from 40 to
    // 760. The short title cannot darken all three in one row, so the first row that does is the
    // picture's top.
    for (int y = 0; y < page.height && top < 0; ++y)
        if (page.dark(400, y) && page.dark(50, y) && page.dark(750, y))
            top = y;
    ASSERT_GT(top, title.top());
    const QRect pictureBox = page.darkBox(top);
    EXPECT_NEAR(pictureBox.left(), 40, 1);
    EXPECT_NEAR(pictureBox.width(), 720, 2);
    EXPECT_NEAR(pictureBox.height(), 360, 2);
    EXPECT_LE(pictureBox.bottom(), page.height);
    // Between the title and the picture: the blank line and the 12 pixel gap.
    EXPECT_FALSE(page.dark(400, top - 2));
}

TEST_F(PageoutTest, TallPictureStaysOnThePage)
{
    const QString pic = picture(solid(200, 1000, qRgb(0, 0, 0)));
    auto w = run(pic + QStringLiteral(",Tall,C"));
    EXPECT_TRUE(w->Ended());
    // At 50 dpi the page is 400 x 550. Column 200 is its middle, well to the right of the short
    // title, so the first dark pixel found there belongs to the picture.
    const Page page = renderPdf(pdf, 50);
    ASSERT_EQ(page.height, 550);
    int top = -1;
    for (int y = 0; y < page.height && top < 0; ++y)
        if (page.dark(200, y))
            top = y;
    ASSERT_GT(top, 0);
    const QRect box = page.darkBox(top);
    EXPECT_GE(box.bottom(), page.height - 2);  // down to the bottom edge, not past it
    EXPECT_NEAR(box.width(), box.height() / 5.0, 2);
    EXPECT_NEAR(box.left() + box.width() / 2.0, 200, 2);  // centred
}

// The mode is whatever follows the second comma, compared exactly and with its letter case. In the
// second line the comma inside the title ends the title early, so the mode becomes " track,C" and
// matches nothing. Such a run still asks for the printer, then ends without a box and without a
// page.
TEST_F(PageoutTest, CommandLinesThatPrintNothing)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    const struct { QString tail; QString caption; QString mode; } cases[] = {
        {QStringLiteral(",Storm track,c"), QStringLiteral("Storm track"), QStringLiteral("c")},
        {QStringLiteral(",Storm, track,C"), QStringLiteral("Storm"), QStringLiteral(" track,C")},
        {QStringLiteral(",Storm track,X"), QStringLiteral("Storm track"), QStringLiteral("X")},
    };
    for (const auto& c : cases) {
        dialogs = 0;
        auto w = run(pic + c.tail);
        EXPECT_TRUE(w->Ended()) << c.tail.toStdString();
        EXPECT_EQ(dialogs, 1) << c.tail.toStdString();  // the printer is still asked for
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->ModeLetter(), c.mode);
        EXPECT_EQ(w->prtfile(), pic);
        EXPECT_FALSE(QFile::exists(pdf)) << c.tail.toStdString();
        EXPECT_TRUE(boxes.asked().isEmpty());
    }
}

TEST_F(PageoutTest, MissingPictureBeepsAndEndsBeforeThePrintDialog)
{
    auto w = run(home.path(QStringLiteral("temp/nothere.gif")) + QStringLiteral(",Storm track,C"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("Print transfer file not found."));
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::OKOnly);
    EXPECT_EQ(boxes.asked()[0].title, MsgBox::AppTitle());
    EXPECT_FALSE(QFile::exists(pdf));
}

// Uses the greyscale mode, which saves over the picture file, so a failed load that went on would
// destroy the file. The load comes before the printer dialog, hence no dialog. The reason at the
// start of the prompt is left open; its ending names the procedure.
TEST_F(PageoutTest, UnreadablePictureIsNeitherPrintedNorSavedOver)
{
    const QString pic = home.writeFile(QStringLiteral("temp/pic.bmp"), "BM this is not a bitmap");
    auto w = run(pic + QStringLiteral(",Storm track,B"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().endsWith(QStringLiteral(" occurred in pageout/form/load.")))
        << boxes.lastPrompt().toStdString();
    EXPECT_EQ(boxes.asked().last().title, QStringLiteral("System Error"));
    // The run ends whatever the answer: the box offers nothing else than OK.
    EXPECT_EQ(boxes.asked().last().style, MsgBox::OKOnly | MsgBox::Critical);
    EXPECT_EQ(fileBytes(pic), QByteArray("BM this is not a bitmap"));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PageoutTest, PictureAboveTheLibraryDefaultMemoryLimitIsRead)
{
    // 6000 x 6000 in true colour takes 144 MB once read, above the image
    // library's own 128 MB default.
    {
        // The inner block frees this picture before the control loads the file, so the two large
        // images are not held at the same time.
        QImage big(6000, 6000, QImage::Format_RGB888);
        big.fill(qRgb(20, 120, 200));
        ASSERT_TRUE(big.save(home.path(QStringLiteral("temp/big.jpg")), "jpg", 50));
    }
    ImgCtl ctl;
    ASSERT_NO_THROW(ctl.Load(home.path(QStringLiteral("temp/big.jpg"))));
    EXPECT_EQ(ctl.Width(), 6000);
    EXPECT_EQ(ctl.Height(), 6000);
    EXPECT_GE(ImgCtl::PictureMemoryLimitMB(), 128);
}

// Covers too few commas and too many. Without a comma, cutting out the title and cutting out the
// mode each raise a box; after two retries the file name is still empty, so the third box is the
// one for a missing file, and the window keeps its first caption.
TEST_F(PageoutTest, CommandLineWithoutCommasRaisesTheErrorBox)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    // Retry goes on without the fields it could not cut out: no file name.
    boxes.answer(MsgBox::IdRetry);
    boxes.answer(MsgBox::IdRetry);
    auto w = run(pic);
    EXPECT_TRUE(w->Ended());
    ASSERT_EQ(boxes.asked().size(), 3);
    EXPECT_EQ(boxes.asked()[0].prompt,
              QStringLiteral("Invalid procedure call or argument occurred in pageout/form/load."));
    EXPECT_EQ(boxes.asked()[1].prompt, boxes.asked()[0].prompt);
    EXPECT_EQ(boxes.asked()[2].prompt, QStringLiteral("Print transfer file not found."));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Form1"));

    // Cancel ends at once.
    BoxAnswers again;
    // A BoxAnswers made later receives the boxes from then on, so the counts of this part start at
    // zero and do not add to the three above.
    again.answer(MsgBox::IdCancel);
    auto w2 = run(pic);
    EXPECT_TRUE(w2->Ended());
    EXPECT_EQ(again.asked().size(), 1);
    EXPECT_EQ(dialogs, 0);

    // A fourth comma raises the box once for each comma beyond the third.
    BoxAnswers third;
    third.answer(MsgBox::IdRetry);
    third.answer(MsgBox::IdRetry);
    auto w3 = run(pic + QStringLiteral(",T,C,x,y,z"));
    ASSERT_EQ(third.asked().size(), 2);
    EXPECT_EQ(third.asked()[0].prompt, QStringLiteral("Subscript out of range occurred in pageout/form/load."));
    // The tail has five commas, two beyond the third, hence two boxes. After the retries the
    // surplus pieces stay attached to the mode, commas included, so it is no longer plain C and
    // nothing is printed.
    EXPECT_EQ(w3->ModeLetter(), QStringLiteral("C,x,y,z"));
    EXPECT_TRUE(w3->Ended());
    EXPECT_FALSE(QFile::exists(pdf));
}

// The dialog comes before any conversion, so a cancel must leave both the file and the loaded
// picture as they were. The picture is filled with the land colour, which the fax mode would turn
// white and the greyscale mode would save over.
TEST_F(PageoutTest, CancelledPrintDialogEndsAndLeavesThePictureInEveryMode)
{
    QImage pal(4, 4, QImage::Format_Indexed8);
    pal.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0), qRgb(200, 10, 10)});
    pal.fill(1);
    const QString pic = picture(pal);
    const QByteArray before = fileBytes(pic);
    dialog = [](QPrinter&) { return false; };
    for (const char* mode : {"C", "B", "A", "F"}) {
        auto w = run(pic + QStringLiteral(",T,") + QLatin1String(mode));
        EXPECT_TRUE(w->Ended()) << mode;
        EXPECT_TRUE(vbfunctions::printcancel());
        EXPECT_EQ(fileBytes(pic), before) << mode;
        EXPECT_FALSE(QFile::exists(pdf)) << mode;
        EXPECT_TRUE(boxes.asked().isEmpty()) << mode;
        EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0x008000) << mode;  // not converted
    }
}

// The mode x prints nothing, which leaves the choice of printer as the one effect to look at.
// Settings made in the dialog are taken over when it returns true; when it returns false the
// change to 7 copies is dropped and the earlier 3 stay.
TEST_F(PageoutTest, ChosenPrinterBecomesCurrentWithItsSettings)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    dialog = [this](QPrinter& p) {
        choosePdf(p, pdf);
        p.setCopyCount(3);
        p.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    auto w = run(pic + QStringLiteral(",T,x"));
    EXPECT_TRUE(w->Ended());
    QPrinter& cur = vbfunctions::Printer();
    EXPECT_EQ(cur.outputFileName(), pdf);
    EXPECT_EQ(cur.copyCount(), 3);
    EXPECT_EQ(cur.pageLayout().orientation(), QPageLayout::Landscape);

    // Cancelling the next time keeps it.
    dialog = [](QPrinter& p) {
        p.setCopyCount(7);
        return false;
    };
    auto w2 = run(pic + QStringLiteral(",T,x"));
    EXPECT_EQ(vbfunctions::Printer().copyCount(), 3);
}

// An error thrown inside the dialog is handled by the error kit and not by the box of the loading
// procedure. The retry repeats the failed statement, so the dialog is called a second time and the
// run goes on to print as if nothing had happened.
TEST_F(PageoutTest, PrintDialogFailureGoesToTheErrorKit)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    int calls = 0;
    dialog = [&](QPrinter& p) {
        if (++calls == 1)
            throw RunError(RunError::PrinterError, QStringLiteral("Printer error"));
        choosePdf(p, pdf);
        return true;
    };
    boxes.answer(MsgBox::IdRetry);  // the kit's dialog: repeat the statement
    auto w = run(pic + QStringLiteral(",T,C"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(QFile::exists(pdf));
    const QString log = QString::fromUtf8(fileBytes(ErrKit::LogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("ENTER pageoutfunctions/Sub ShowPrinter")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR 482 \"Printer error\" in pageoutfunctions/Sub ShowPrinter: repeat")));
    EXPECT_TRUE(log.contains(QStringLiteral("EXIT pageoutfunctions/Sub ShowPrinter")));
}

TEST_F(PageoutTest, GreyscaleModeSavesAn8BitBitmapAndTheUserAdjustsIt)
{
    QImage img(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, qRgb(x * 2, 100, 255 - x * 2));
    const QString pic = picture(img, "temp/pic.png");
    auto w = run(pic + QStringLiteral(",Storm track,B"));
    ASSERT_FALSE(w->Ended());
    EXPECT_EQ(boxes.lastPrompt(),
              QStringLiteral("Adjust the brightness and contrast of the picture and then select print"));
    EXPECT_EQ(boxes.asked().last().style, MsgBox::OKOnly);
    // The transfer file now holds the 8-bit grey picture as a Windows bitmap.
    const QByteArray saved = fileBytes(pic);
    // A bitmap starts with a 14-byte file header and a 40-byte information header, 54 bytes
    // together. Byte 28 is the low byte of the bits per pixel, so this size check also guards the
    // index below.
    ASSERT_GE(saved.size(), 54);
    EXPECT_EQ(saved.left(2), QByteArray("BM"));
    EXPECT_EQ(quint8(saved[28]), 8);
    QImage grey;
    ASSERT_TRUE(grey.loadFromData(saved, "BMP"));
    EXPECT_EQ(grey.format(), QImage::Format_Indexed8);
    // The picture in the control and the one in the file have to agree at this point, since the
    // saved file is what a reset is compared with further down.
    EXPECT_EQ(w->ImgCtl1()->Picture().pixel(10, 10), grey.pixel(10, 10));
    // The adjustments are there in this mode.
    auto* dnb1 = w->findChild<QPushButton*>(QStringLiteral("dnb_1"));
    ASSERT_TRUE(dnb1);
    // isVisibleTo() asks whether the button would show if the window did, so the answer does not
    // depend on the window being on the screen.
    EXPECT_TRUE(dnb1->isVisibleTo(w.get()));
    EXPECT_EQ(dnb1->text(), QStringLiteral("<<"));

    const int g0 = qRed(grey.pixel(50, 10));
    dnb1->click();
    dnb1->click();
    // One click takes 30 off, so two give -60. The second click works on top of the first and does
    // not start again from the saved picture.
    EXPECT_EQ(w->brightchange(), -60);
    EXPECT_EQ(qRed(w->ImgCtl1()->Picture().pixel(50, 10)), g0 - 30);  // 15.3 twice
    w->findChild<QPushButton*>(QStringLiteral("upc_1"))->click();
    EXPECT_EQ(w->contchange(), 120);
    w->findChild<QAction*>(QStringLiteral("te"))->trigger();

    // Reset shows the greyscale picture as saved.
    w->findChild<QAction*>(QStringLiteral("resi"))->trigger();
    EXPECT_EQ(w->ImgCtl1()->Picture().pixel(50, 10), grey.pixel(50, 10));
    // Adjustments and reset work on the picture in memory. The file keeps the greyscale picture
    // from the start of the run.
    EXPECT_EQ(fileBytes(pic), saved);

    // Print ends the program with the page printed.
    w->findChild<QAction*>(QStringLiteral("prtrou"))->trigger();
    EXPECT_TRUE(w->Ended());
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Storm track")));
}

// The key press goes to whatever widget has the focus, so the button must still hold it after the
// picture has been redrawn. Grey 60 leaves room for the downward steps: three of 15.3 end near 14,
// still above black, so each press changes the pixel.
TEST_F(PageoutTest, AdjustmentButtonKeepsTheFocusForTheNextKeyPress)
{
    const QString pic = picture(solid(40, 20, qRgb(60, 60, 60)), "temp/pic.png");
    auto w = run(pic + QStringLiteral(",T,B"));
    ASSERT_FALSE(w->Ended());
    w->activateWindow();
    // Keyboard focus belongs to the active window. Without this wait focusWidget() could still be
    // null when the first key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    struct Case {
        const char* button;
        bool brightness;
        int step;
    };
    const Case cases[] = {{"dnb_0", true, -30}, {"upb_1", true, 60}, {"dnc_0", false, -60}, {"upc_1", false, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = w->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_TRUE(button);
        auto changes = [&] { return int(c.brightness ? w->brightchange() : w->contchange()); };
        // Puts the adjustments back to zero, so that the value after one mouse click equals the
        // step of this button alone and not a sum with the cases before it.
        w->resi_Click();
        // The mouse presses it once, then the space bar twice more.
        QRgb before = w->ImgCtl1()->Picture().pixel(5, 5);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(changes(), c.step);
        EXPECT_NE(w->ImgCtl1()->Picture().pixel(5, 5), before);
        for (int i = 0; i < 2; ++i) {
            // Asserted before each key press, because the key is sent to the focus widget and a
            // null one would bring the test down.
            ASSERT_EQ(QApplication::focusWidget(), button);
            before = w->ImgCtl1()->Picture().pixel(5, 5);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            EXPECT_NE(w->ImgCtl1()->Picture().pixel(5, 5), before) << "key press " << i + 1;
        }
    }
}

// The conversion is written to the file during loading, before the user touches anything. Leaving
// through the menu prints nothing, but it does not bring the old file back either.
TEST_F(PageoutTest, GreyscaleModeExitLeavesTheConvertedFile)
{
    const QString pic = picture(solid(20, 20, qRgb(255, 0, 0)), "temp/pic.jpg");
    auto w = run(pic + QStringLiteral(",T,B"));
    ASSERT_FALSE(w->Ended());
    w->findChild<QAction*>(QStringLiteral("Exitit"))->trigger();
    EXPECT_TRUE(w->Ended());
    EXPECT_FALSE(QFile::exists(pdf));
    const QByteArray saved = fileBytes(pic);
    EXPECT_EQ(saved.left(2), QByteArray("BM"));
    EXPECT_EQ(quint8(saved[28]), 8);
}

// A pixel with alpha zero still has colour values, often black. A conversion that looked at those
// alone would print the clear half dark. The three pictures differ in how their colours are
// stored, since each kind may be turned to grey in another way.
TEST_F(PageoutTest, GreyscaleModeKeepsATransparentBackgroundPaperWhite)
{
    // Left half transparent, right half opaque: a palette picture with a
    // transparent entry, a few-colour and a many-colour true-colour picture.
    QImage palette(64, 32, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(0, 0, 255)});
    QImage few(64, 32, QImage::Format_ARGB32);
    QImage many(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool clear = x < 32;
            palette.setPixel(x, y, clear ? 0 : 1);
            few.setPixel(x, y, clear ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 255));
            // The opaque half has 32 x 32 = 1024 different colours, more than the 256 a palette
            // can hold, while the picture above has two. The clear half varies too, so its hidden
            // colours are not all black.
            many.setPixel(x, y, clear ? qRgba(x, y, 0, 0) : qRgb(x * 4, y * 8, 255));
        }
    const struct { const char* name; QImage image; } cases[] = {
        {"temp/palette.png", palette}, {"temp/few.png", few}, {"temp/many.png", many}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pic = home.path(QLatin1String(c.name));
        // Saved as a real PNG and not through picture(), whose bitmap is not meant to carry the
        // transparency.
        ASSERT_TRUE(c.image.save(pic, "png"));
        auto w = run(pic + QStringLiteral(",T,B"));
        ASSERT_FALSE(w->Ended());
        // What is printed and what is saved: white where the picture was
        // transparent, the picture's own grey where it was not.
        QImage saved;
        ASSERT_TRUE(saved.loadFromData(fileBytes(pic), "BMP"));
        for (const QImage& img : {w->ImgCtl1()->Picture(), saved}) {
            EXPECT_EQ(qGray(img.pixel(5, 5)), 255);
            EXPECT_EQ(qGray(img.pixel(20, 30)), 255);
            // The point (40, 5) lies in the opaque half. In the many-colour picture it is (160,
            // 40, 255), about 114 by qGray, so dark enough to tell it from paper. The blue of the
            // other two is about 39.
            EXPECT_LT(qGray(img.pixel(40, 5)), 128);
        }
        w->findChild<QAction*>(QStringLiteral("Exitit"))->trigger();
    }
}

// Here the colour mode set in the dialog decides, as no list of printer modes is injected.
// Greyscale converts the file and waits for the user, with no PDF yet; colour prints at once,
// leaves the file alone and leaves the print menu disabled.
TEST_F(PageoutTest, ModeAFollowsThePrintersColourMode)
{
    const QString pic = picture(solid(40, 20, qRgb(0, 0, 200)));
    // A monochrome printer: the greyscale path, and the window waits.
    dialog = [this](QPrinter& p) {
        choosePdf(p, pdf);
        p.setColorMode(QPrinter::GrayScale);
        return true;
    };
    auto grey = run(pic + QStringLiteral(",T,A"));
    EXPECT_FALSE(grey->Ended());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(quint8(fileBytes(pic)[28]), 8);
    EXPECT_TRUE(grey->findChild<QAction*>(QStringLiteral("te"))->isVisible());
    grey->findChild<QAction*>(QStringLiteral("Exitit"))->trigger();

    // A colour printer: printed at once.
    const QString pic2 = picture(solid(40, 20, qRgb(0, 0, 200)), "temp/pic2.png");
    const QByteArray before = fileBytes(pic2);
    dialog = [this](QPrinter& p) {
        choosePdf(p, pdf);
        p.setColorMode(QPrinter::Color);
        return true;
    };
    auto colour = run(pic2 + QStringLiteral(",T,A"));
    EXPECT_TRUE(colour->Ended());
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(fileBytes(pic2), before);
    EXPECT_FALSE(colour->findChild<QAction*>(QStringLiteral("Exitit"))->isVisible());
    EXPECT_FALSE(colour->findChild<QAction*>(QStringLiteral("prtrou"))->isEnabled());
}

TEST_F(PageoutTest, ModeAGivesAPrinterWithoutColourTheGreyscalePath)
{
    // Qt's dialog hands every CUPS printer back in colour mode; what the
    // printer can print decides.
    const struct { QList<QPrinter::ColorMode> modes; bool grey; std::int16_t colours; } cases[] = {
        {{QPrinter::GrayScale}, true, 2},
        {{QPrinter::GrayScale, QPrinter::Color}, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey ? "black and white printer" : "colour printer");
        // Both cases share one fixture and one path. A PDF left by an earlier pass would spoil the
        // check for its absence.
        QFile::remove(pdf);
        const QString pic = picture(solid(40, 20, qRgb(0, 0, 200)), "temp/pic.png");
        const QByteArray before = fileBytes(pic);
        dialog = [this](QPrinter& p) {
            choosePdf(p, pdf);
            // Set to colour in both cases on purpose, so that the injected list of modes is what
            // makes the difference: with greyscale alone the program counts 2 colours, with colour
            // in the list -1.
            p.setColorMode(QPrinter::Color);
            return true;
        };
        vbfunctions::SetPrinterColorModes([&](const QPrinter&) { return c.modes; });
        auto w = run(pic + QStringLiteral(",T,A"));
        EXPECT_EQ(w->capnumcolors(), c.colours);
        EXPECT_EQ(w->Ended(), !c.grey);
        EXPECT_EQ(QFile::exists(pdf), !c.grey);
        if (c.grey) {
            EXPECT_EQ(quint8(fileBytes(pic)[28]), 8);
            EXPECT_EQ(boxes.lastPrompt(),
                      QStringLiteral("Adjust the brightness and contrast of the picture and then select print"));
            w->findChild<QAction*>(QStringLiteral("Exitit"))->trigger();
        } else {
            EXPECT_EQ(fileBytes(pic), before);
        }
    }
}

// Conversion works on palette entries: those equal to the land or water colour become white and
// the others black, white included. The palette order differs from the order on the picture, so
// the strips are drawn through the table order.
TEST_F(PageoutTest, FaxModeTurnsLandAndWaterWhiteAndEverythingElseBlack)
{
    // Left to right: land, water, red feature, white, black; 100 pixels each.
    QImage img(500, 100, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 255)});
    const int order[5] = {1, 2, 3, 4, 0};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 500; ++x)
            img.setPixel(x, y, order[x / 100]);
    const QString pic = picture(img);
    const QByteArray before = fileBytes(pic);
    auto w = run(pic + QStringLiteral(",Fax,F"));
    EXPECT_TRUE(w->Ended());
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(0), 0);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0xFFFFFF);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(2), 0xFFFFFF);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(3), 0);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(4), 0);
    EXPECT_EQ(fileBytes(pic), before);

    // On paper: picture 720 x 144 at 100 dpi from x = 40.
    const Page page = renderPdf(pdf, 100);
    ASSERT_EQ(page.width, 800);
    int top = -1;
    // The search runs down column 40 + 3 * 144 + 72 = 544, in the fourth strip, which prints
    // black. The land and water strips print white and could not show where the picture begins.
    for (int y = 0; y < page.height && top < 0; ++y)
        if (page.dark(40 + 3 * 144 + 72, y))  // middle of the red part
            top = y;
    ASSERT_GT(top, 0);
    // The picture is 144 rows high, so 72 rows down is its middle, away from the blurred edges.
    // The columns below hit the middle of each strip in the same way.
    const int mid = top + 72;
    EXPECT_EQ(page.at(40 + 72, mid), 255);            // land
    EXPECT_EQ(page.at(40 + 144 + 72, mid), 255);      // water
    EXPECT_EQ(page.at(40 + 2 * 144 + 72, mid), 0);    // red feature
    EXPECT_EQ(page.at(40 + 3 * 144 + 72, mid), 0);    // white
    EXPECT_EQ(page.at(40 + 4 * 144 + 72, mid), 0);    // black
}

// With black given as the land colour, entry 0 matches it and yet stays black. The green, which is
// land in the other tests, matches nothing here and turns black, which shows that the colours come
// from the source.
TEST_F(PageoutTest, FaxModeBlackStaysBlackEvenAsLandColour)
{
    FaxColours::SetSource([] { return FaxColours::Colours{0, 0xFF0000}; });
    QImage img(4, 4, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 0, 255), qRgb(0, 128, 0)});
    img.fill(0);
    auto w = run(picture(img) + QStringLiteral(",Fax,F"));
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(0), 0);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0xFFFFFF);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(2), 0);
}

// Cancel gives up the conversion and not the run: the picture keeps its green entry and is printed
// as it is. The box names the conversion procedure, not the loading one.
TEST_F(PageoutTest, FaxColourFailureShowsItsBoxAndCancelPrintsUnconverted)
{
    FaxColours::SetSource([]() -> FaxColours::Colours {
        throw RunError(3024, QStringLiteral("Couldn't find file 'systemdb.mdb'"));
    });
    QImage img(4, 4, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0)});
    img.fill(1);
    boxes.answer(MsgBox::IdCancel);
    auto w = run(picture(img) + QStringLiteral(",Fax,F"));
    EXPECT_TRUE(w->Ended());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(),
              QStringLiteral("Couldn't find file 'systemdb.mdb' occurred in pageout/general/faximageit."));
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0x008000);
    EXPECT_TRUE(QFile::exists(pdf));
}

TEST_F(PageoutTest, FaxColourRetryReadsTheColoursAgain)
{
    int reads = 0;
    // The first read fails and the second succeeds, so reads == 2 proves that the retry asks the
    // source again and does not go on with colours it never got.
    FaxColours::SetSource([&reads]() -> FaxColours::Colours {
        if (++reads == 1)
            throw RunError(3024, QStringLiteral("Couldn't find file 'systemdb.mdb'"));
        return FaxColours::Colours{0x008000, 0xFF0000};
    });
    QImage img(4, 4, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)});
    img.fill(1);
    boxes.answer(MsgBox::IdRetry);
    auto w = run(picture(img) + QStringLiteral(",Fax,F"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(boxes.asked().size(), 1);
    // Land and water white, the red feature black: not every colour black.
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0xFFFFFF);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(2), 0xFFFFFF);
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(3), 0);
    const Page page = renderPdf(pdf, 50);
    // An empty Page has no dark pixels either, so without this the next check would pass on a PDF
    // that could not be drawn. That check starts at row 60, which is 1.2 inches down at 50 dpi, to
    // leave the title out.
    ASSERT_GT(page.width, 0);
    EXPECT_FALSE(page.darkBox(60).isValid()) << "the all-land picture must print white";
}

// Reduction has to keep land and water close enough to their exact colours to be matched
// afterwards, or they would print black. The 300 columns become 720, so each strip is 240 wide and
// its middle lies 120 in from its edge.
TEST_F(PageoutTest, FaxModeReducesATrueColourPictureToAPaletteFirst)
{
    // Land, water and a red feature in a 24-bit picture: no palette of its own.
    QImage img(300, 100, QImage::Format_RGB888);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            img.setPixelColor(x, y, x < 100 ? QColor(0, 128, 0) : x < 200 ? QColor(0, 0, 255) : QColor(255, 0, 0));
    auto w = run(picture(img) + QStringLiteral(",Fax,F"));
    EXPECT_TRUE(w->Ended());
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    ASSERT_TRUE(w->ImgCtl1()->HasPalette());
    const Page page = renderPdf(pdf, 100);
    ASSERT_EQ(page.width, 800);
    // The picture is 720 x 240 from x = 40: land and water white, red black.
    int top = -1;
    for (int y = 0; y < page.height && top < 0; ++y)
        if (page.dark(40 + 600, y))
            top = y;
    ASSERT_GT(top, 0);
    const int mid = top + 120;
    EXPECT_EQ(page.at(40 + 120, mid), 255);  // land
    EXPECT_EQ(page.at(40 + 360, mid), 255);  // water
    EXPECT_EQ(page.at(40 + 600, mid), 0);    // red feature
}

// Calls prt() on a window that never loaded anything, so the printer is aimed at the PDF by hand,
// as no dialog will do it. The retry checks for a picture again and raises the same box; cancel
// leaves before a document is begun.
TEST_F(PageoutTest, NoPictureIsNeverPlacedOrPrinted)
{
    pageout w;
    w.setWindowTitle(QStringLiteral("Empty"));
    choosePdf(vbfunctions::Printer(), pdf);
    boxes.answer(MsgBox::IdRetry);   // looks again: still no picture
    boxes.answer(MsgBox::IdCancel);  // leaves the procedure
    w.prt();
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt, QStringLiteral("No picture loaded occurred in pageout/general/prt."));
    EXPECT_EQ(boxes.asked()[1].prompt, boxes.asked()[0].prompt);
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PageoutTest, PrintedJobIsNamedAfterTheTitle)
{
    auto w = run(picture(solid(20, 10, qRgb(0, 0, 0))) + QStringLiteral(",Storm track 7,C"));
    EXPECT_TRUE(w->Ended());
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Storm track 7\n")))) << info.toStdString();
}

// The mode letter fixes which menus and buttons show, even though the dialog is cancelled in both
// runs. In the colour mode the print menu stays in sight but disabled, so it is tested for both.
TEST_F(PageoutTest, PrintModesHideTheAdjustments)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    dialog = [](QPrinter&) { return false; };
    auto w = run(pic + QStringLiteral(",T,C"));
    for (const char* name : {"Exitit", "te", "resi"})
        EXPECT_FALSE(w->findChild<QAction*>(QLatin1String(name))->isVisible()) << name;
    EXPECT_TRUE(w->findChild<QAction*>(QStringLiteral("prtrou"))->isVisible());
    EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("prtrou"))->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("briteelastic"))->isVisibleTo(w.get()));
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("contelastic"))->isVisibleTo(w.get()));
    auto b = run(pic + QStringLiteral(",T,B"));
    for (const char* name : {"prtrou", "Exitit", "te", "resi"})
        EXPECT_TRUE(b->findChild<QAction*>(QLatin1String(name))->isVisible()) << name;
    // The window starts in the middle of the screen.
    ASSERT_TRUE(b->screen());
    const QRect scr = b->screen()->geometry();
    // Whole-number halves, counted from the screen's own origin, which need not be 0 when there
    // are several screens.
    EXPECT_EQ(b->x(), scr.x() + (scr.width() - b->width()) / 2);
    EXPECT_EQ(b->y(), scr.y() + (scr.height() - b->height()) / 2);
}

TEST_F(PageoutTest, FaxColoursComeFromTheSystemDatabase)
{
    // A system database written as Jet 3 and as Jet 4, read through the
    // program's own lookup (no injected colours).
    FaxColours::SetSource({});
    // Both passes write to the same path, so the second also shows that the colours are read anew
    // and not kept from the first.
    for (auto version : {JetWriter::Version::Jet3, JetWriter::Version::Jet4}) {
        JetWriter::SystemDb db;
        db.landcolor = 0x00C000;             // green
        db.watercolor = qint32(0x00FF8000);  // RGB(0, 128, 255)
        QString error;
        ASSERT_TRUE(JetWriter::WriteSystemDb(home.path(QStringLiteral("database/systemdb.mdb")), version, db, &error))
            << error.toStdString();
        const FaxColours::Colours c = FaxColours::Read();
        EXPECT_EQ(c.land, 0x00C000);
        EXPECT_EQ(c.water, 0x00FF8000);

        QImage img(4, 1, QImage::Format_Indexed8);
        // Entry 3 is the land colour of the fixture's usual source, but not of this database. It
        // has to turn black, which would not happen if the injected colours were still in use.
        img.setColorTable({qRgb(0, 0, 0), qRgb(0, 192, 0), qRgb(0, 128, 255), qRgb(0, 128, 0)});
        for (int x = 0; x < 4; ++x)
            img.setPixel(x, 0, x);
        QFile::remove(pdf);
        auto w = run(picture(img) + QStringLiteral(",Fax,F"));
        EXPECT_TRUE(w->Ended());
        EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
        EXPECT_EQ(w->ImgCtl1()->PaletteEntry(0), 0);
        EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0xFFFFFF);  // land
        EXPECT_EQ(w->ImgCtl1()->PaletteEntry(2), 0xFFFFFF);  // water
        EXPECT_EQ(w->ImgCtl1()->PaletteEntry(3), 0);         // a green that is not the land colour
        EXPECT_TRUE(QFile::exists(pdf));
    }
}

// Two failures: with no database file the lookup throws to its caller, and with a database whose
// preferences table has another name the run shows the error in the box of the conversion. After a
// cancel the picture prints unconverted.
TEST_F(PageoutTest, FaxWithoutSystemDatabaseReportsInItsBox)
{
    FaxColours::SetSource({});
    EXPECT_THROW(FaxColours::Read(), RunError);
    // A database without the preferences table.
    JetWriter::SystemDb db;
    db.preferencesTable = QStringLiteral("other");
    ASSERT_TRUE(JetWriter::WriteSystemDb(home.path(QStringLiteral("database/systemdb.mdb")),
                                         JetWriter::Version::Jet4, db));
    QImage img(4, 4, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0)});
    img.fill(1);
    boxes.answer(MsgBox::IdCancel);
    auto w = run(picture(img) + QStringLiteral(",Fax,F"));
    EXPECT_TRUE(w->Ended());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().endsWith(QStringLiteral(" occurred in pageout/general/faximageit.")));
    EXPECT_EQ(boxes.asked()[0].title, QStringLiteral("System Error"));
    EXPECT_EQ(w->ImgCtl1()->PaletteEntry(1), 0x008000);  // left unconverted, printed as it is
    EXPECT_TRUE(QFile::exists(pdf));
}

TEST_F(PageoutTest, PdfCutShortByAFullDiskShowsThePrintBox)
{
    // A noisy picture makes a PDF far larger than the room left, here the
    // file-size limit of the process.
    QImage noise(300, 300, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned arithmetic wraps round by definition, so the noise is the same on each run.
            // Noise hardly compresses, which keeps the PDF well above the limit set below.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    // Has to come before the limit is lowered: the bitmap alone holds 300 x 300 pixels of colour
    // and would itself be cut at 16384 bytes.
    const QString pic = picture(noise);
    boxes.answer(MsgBox::IdCancel);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the system sends SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the program can notice.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto w = run(pic + QStringLiteral(",T,C"));
    // Restored straight after the run and before the checks, since the limit holds for the whole
    // process and would also cut other files written by the tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(w->Ended());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(),
              QStringLiteral("Printer error: ") + pdf + QStringLiteral(" was not written whole occurred in pageout/general/prt."));
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::RetryCancel | MsgBox::Critical);
    // The file ends exactly at the limit and is still there after the cancel, so its mere
    // existence does not show that the print succeeded.
    EXPECT_EQ(QFileInfo(pdf).size(), 16384);
    // A target such as a device has no PDF content to inspect and counts as whole, so printing to
    // it raises no box.
    EXPECT_TRUE(pageout::WholePdfFile(QStringLiteral("/dev/null")));
}

// The hook returns the reason as text, and the program puts it after "Printer error: " in the box.
// It is asked a single time, as cancel ends the run without another try.
TEST_F(PageoutTest, JobThePrintSystemRefusesShowsThePrintBox)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    int asked = 0;
    vbfunctions::SetJobRefusal([&](const QPrinter&) {
        ++asked;
        return QStringLiteral("Destination \"Laser\" is not accepting jobs.");
    });
    boxes.answer(MsgBox::IdCancel);
    auto w = run(pic + QStringLiteral(",T,C"));
    EXPECT_TRUE(w->Ended());
    EXPECT_EQ(asked, 1);  // asked once the job is handed on
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("Printer error: Destination \"Laser\" is not accepting jobs. occurred "
                                                 "in pageout/general/prt."));
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::RetryCancel | MsgBox::Critical);
}

TEST_F(PageoutTest, PrinterThatCannotStartTheDocumentShowsThePrintBox)
{
    const QString pic = picture(solid(10, 10, qRgb(0, 0, 0)));
    // The folder does not exist, so the document cannot even be begun. There is no reason to
    // report in this case, and the prompt has the bare "Printer error" without a colon.
    pdf = home.path(QStringLiteral("no/such/folder/out.pdf"));
    boxes.answer(MsgBox::IdCancel);
    auto w = run(pic + QStringLiteral(",T,C"));
    EXPECT_TRUE(w->Ended());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("Printer error occurred in pageout/general/prt."));
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::RetryCancel | MsgBox::Critical);
    EXPECT_FALSE(QFile::exists(pdf));
}
