#include "errkit/RunError.h"
#include "imaging/ImgCtl.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A small palette picture: black, land green, water blue, red, white.
QImage palettePicture()
{
    QImage img(8, 4, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, (x / 2 + y) % 5);
    return img;
}

QImage greyPicture(int w, int h, int lo, int hi)
{
    QImage img(w, h, QImage::Format_Indexed8);
    QList<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp << qRgb(i, i, i);
    img.setColorTable(ramp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, lo + (x + y * w) % (hi - lo + 1));
    return img;
}

// An 8 x 4 GIF: black with one green, blue, red and white pixel.
const unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x08, 0x00, 0x04, 0x00, 0xf2, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b,
    0x49, 0x6d, 0x61, 0x67, 0x65, 0x4d, 0x61, 0x67, 0x69, 0x63, 0x6b, 0x0d,
    0x67, 0x61, 0x6d, 0x6d, 0x61, 0x3d, 0x30, 0x2e, 0x34, 0x35, 0x34, 0x35,
    0x35, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00,
    0x03, 0x09, 0x08, 0x10, 0xda, 0x2e, 0x2e, 0x8e, 0xd8, 0x48, 0x02, 0x00,
    0x3b,
};

int greyAt(const ImgCtl& c, int x, int y) { return qRed(c.Picture().pixel(x, y)); }

int errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RunError& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace

TEST(ImgCtl, LoadsTheCommonFormatsWithTheirSize)
{
    QTemporaryDir dir;
    QImage colour(37, 21, QImage::Format_RGB32);
    colour.fill(qRgb(10, 200, 30));
    struct Case { const char* name; const char* fmt; QImage img; };
    const Case cases[] = {
        {"a.bmp", "bmp", palettePicture()},
        {"a.png", "png", colour},
        {"a.jpg", "jpg", colour},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(c.img.save(path, c.fmt)) << c.name;
        ImgCtl ctl;
        ctl.Load(path, 0, 0, 1);
        EXPECT_EQ(ctl.Width(), c.img.width()) << c.name;
        EXPECT_EQ(ctl.Height(), c.img.height()) << c.name;
    }
    // Qt writes no GIF: a small one made elsewhere.
    QFile gif(dir.filePath(QStringLiteral("a.gif")));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(reinterpret_cast<const char*>(kGif), sizeof kGif);
    gif.close();
    ImgCtl g;
    g.Load(gif.fileName());
    EXPECT_EQ(g.Width(), 8);
    EXPECT_EQ(g.Height(), 4);
    EXPECT_EQ(g.Picture().pixel(2, 0), qRgb(0, 128, 0));
    EXPECT_EQ(g.Picture().pixel(6, 2), qRgb(255, 0, 0));
    // A GIF is a palette picture: its colour table in the file's order.
    EXPECT_EQ(g.Picture().format(), QImage::Format_Indexed8);
    EXPECT_EQ(g.PaletteEntry(0), 0x000000);
    EXPECT_EQ(g.PaletteEntry(1), 0x008000);
    EXPECT_EQ(g.PaletteEntry(2), 0xFF0000);
    EXPECT_EQ(g.PaletteEntry(3), 0x0000FF);
    EXPECT_EQ(g.PaletteEntry(4), 0xFFFFFF);
    // The palette of an 8-bit picture survives the load.
    ImgCtl bmp;
    bmp.Load(dir.filePath(QStringLiteral("a.bmp")));
    EXPECT_EQ(bmp.PaletteEntry(1), 0x008000);  // 0x00BBGGRR: green 128
    EXPECT_EQ(bmp.PaletteEntry(2), 0xFF0000);  // blue
    EXPECT_EQ(bmp.PaletteEntry(3), 0x0000FF);  // red
}

TEST(ImgCtl, FailedLoadReportsAndKeepsThePicture)
{
    QTemporaryDir dir;
    ImgCtl ctl;
    ctl.setPicture(palettePicture());
    EXPECT_EQ(errorOf([&] { ctl.Load(dir.filePath(QStringLiteral("none.bmp"))); }), RunError::PictureNotFound);
    EXPECT_EQ(errorOf([&] { ctl.Load(QString()); }), RunError::PictureNotFound);
    QFile junk(dir.filePath(QStringLiteral("junk.bmp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no picture at all");
    junk.close();
    EXPECT_EQ(errorOf([&] { ctl.Load(junk.fileName()); }), RunError::PictureUnreadable);
    EXPECT_EQ(ctl.Width(), 8);
    EXPECT_EQ(ctl.PaletteEntry(3), 0x0000FF);
}

TEST(ImgCtl, PaletteEntriesReadAndWritten)
{
    ImgCtl ctl;
    ctl.setPicture(palettePicture());
    ctl.setPaletteEntry(1, 0xFFFFFF);
    EXPECT_EQ(ctl.PaletteEntry(1), 0xFFFFFF);
    EXPECT_EQ(ctl.Picture().pixel(2, 0), qRgb(255, 255, 255));  // pixels with index 1 follow
    EXPECT_EQ(ctl.PaletteEntry(200), 0);                         // beyond the palette
    ctl.setPaletteEntry(255, 0x123456);
    EXPECT_EQ(ctl.PaletteEntry(255), 0x123456);
    EXPECT_EQ(errorOf([&] { ctl.PaletteEntry(256); }), RunError::InvalidCall);
    // A picture without palette reads black everywhere and ignores writes.
    QImage rgb(4, 4, QImage::Format_RGB32);
    rgb.fill(qRgb(1, 2, 3));
    ctl.setPicture(rgb);
    EXPECT_EQ(ctl.PaletteEntry(0), 0);
    ctl.setPaletteEntry(0, 0xFFFFFF);
    EXPECT_EQ(ctl.Picture().pixel(0, 0), qRgb(1, 2, 3));
}

TEST(ImgCtl, TwoStepGreyscaleGivesAn8BitGreyPicture)
{
    for (bool fromPalette : {true, false}) {
        ImgCtl ctl;
        QImage src = fromPalette ? palettePicture() : palettePicture().convertToFormat(QImage::Format_RGB32);
        ctl.setPicture(src);
        ctl.ConvertDepth(8);
        ctl.ConvertToGrey();
        const QImage& g = ctl.Picture();
        ASSERT_EQ(g.format(), QImage::Format_Indexed8);
        ASSERT_EQ(g.colorCount(), 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(g.color(i), qRgb(i, i, i));
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                EXPECT_EQ(g.pixelIndex(x, y), qGray(src.pixel(x, y))) << x << "," << y;
    }
    ImgCtl empty;
    EXPECT_EQ(errorOf([&] { empty.ConvertToGrey(); }), RunError::NoPicture);
}

TEST(ImgCtl, BrightnessAndContrastStepsAddUpOnThePictureAsItIs)
{
    ImgCtl ctl;
    ctl.setPicture(greyPicture(16, 16, 0, 255));
    // +30 is 3 % of full scale: 7.65, so 8 levels.
    std::int16_t step = 30;
    ctl.Brightness(step);
    EXPECT_EQ(greyAt(ctl, 100 % 16, 100 / 16), 108);
    EXPECT_EQ(greyAt(ctl, 15, 15), 255);
    // -60 twice: 15.3 each time, on the picture as it now is.
    step = -60;
    ctl.Brightness(step);
    ctl.Brightness(step);
    EXPECT_EQ(greyAt(ctl, 100 % 16, 100 / 16), 108 - 15 - 15);
    EXPECT_EQ(greyAt(ctl, 0, 0), 0);
    // A step that clips is not undone by the opposite step.
    ImgCtl clip;
    clip.setPicture(greyPicture(16, 16, 0, 255));
    std::int16_t up = 600, down = -600;
    clip.Brightness(up);
    clip.Brightness(down);
    EXPECT_EQ(greyAt(clip, 15, 15), 255 - 153);
    EXPECT_EQ(greyAt(clip, 200 % 16, 200 / 16), 255 - 153);  // 200 + 153 clipped first
    // Contrast +120 spreads around the middle; -60 pulls towards it.
    ImgCtl con;
    con.setPicture(greyPicture(16, 16, 0, 255));
    std::int16_t c = 120;
    con.Contrast(c);
    EXPECT_EQ(greyAt(con, 28 % 16, 28 / 16), 16);   // 127.5 + (28 - 127.5) * 1.12 = 16.06
    EXPECT_EQ(greyAt(con, 228 % 16, 228 / 16), 240);  // 127.5 + 100.5 * 1.12 = 240.06
    c = -60;
    con.Contrast(c);
    EXPECT_EQ(greyAt(con, 28 % 16, 28 / 16), 23);   // 127.5 + (16 - 127.5) * 0.94 = 22.69
}

TEST(ImgCtl, EqualizeSpreadsANarrowHistogram)
{
    ImgCtl ctl;
    ctl.setPicture(greyPicture(32, 32, 100, 115));
    ctl.Equalize();
    int lo = 255, hi = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            lo = std::min(lo, greyAt(ctl, x, y));
            hi = std::max(hi, greyAt(ctl, x, y));
        }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    // A picture of one level stays as it is.
    ImgCtl flat;
    flat.setPicture(greyPicture(4, 4, 90, 90));
    flat.Equalize();
    EXPECT_EQ(greyAt(flat, 1, 1), 90);
}

TEST(ImgCtl, SavesAn8BitWindowsBitmapAndNeverFromAnEmptyControl)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.gif"));
    ImgCtl ctl;
    ctl.setPicture(palettePicture().convertToFormat(QImage::Format_RGB32));
    ctl.ConvertDepth(8);
    ctl.ConvertToGrey();
    ctl.Save(path, ImgCtl::FormatBmp, 8, 0, 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(54);
    EXPECT_EQ(head.left(2), QByteArray("BM"));
    EXPECT_EQ(quint8(head[28]) | (quint8(head[29]) << 8), 8);  // biBitCount
    f.close();
    ImgCtl back;
    back.Load(path);
    ASSERT_EQ(back.Picture().format(), QImage::Format_Indexed8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(back.Picture().pixel(x, y), ctl.Picture().pixel(x, y));

    // Nothing is written from an empty control, and a failed save keeps the old file.
    const QByteArray before = [&] { QFile g(path); g.open(QIODevice::ReadOnly); return g.readAll(); }();
    ImgCtl empty;
    EXPECT_EQ(errorOf([&] { empty.Save(path, ImgCtl::FormatBmp, 8); }), RunError::NoPicture);
    EXPECT_EQ(errorOf([&] { ctl.Save(path, 2, 8); }), RunError::InvalidCall);
    EXPECT_EQ(errorOf([&] { ctl.Save(dir.filePath(QStringLiteral("no/such/dir.bmp")), ImgCtl::FormatBmp, 8); }),
              RunError::PictureNotSaved);
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), before);
}

TEST(ImgCtl, DrawsIntoARectangleOfADevice)
{
    ImgCtl ctl;
    QImage red(10, 5, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ctl.setPicture(red);
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        ctl.Draw(&p, 10, 20, 80, 40);
    }
    EXPECT_EQ(page.pixel(10, 20), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(89, 59), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(9, 20), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(90, 59), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(50, 60), qRgb(255, 255, 255));
    EXPECT_EQ(errorOf([&] { ctl.Draw(nullptr, 0, 0, 1, 1); }), RunError::PrinterError);
}
