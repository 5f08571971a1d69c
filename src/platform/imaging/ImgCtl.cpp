#include "ImgCtl.h"
#include "errkit/RunError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <algorithm>
#include <unistd.h>
#include <QImageWriter>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
std::uint8_t clampByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}
// The picture as a palette picture whose table starts with seed (in that
// order) and holds every other colour of the picture after it. A null image
// when there are more than 256 colours. Transparent pixels become white,
// the colour of the paper.
QImage toPalette(const QImage& picture, const QList<QRgb>& seed)
{
    const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> index;
    QList<QRgb> table;
    for (QRgb c : seed) {
        c |= 0xFF000000u;
        if (!index.contains(c))
            index.insert(c, int(table.size()));
        table.append(c);  // keeps the positions of the file's own table
    }
    QImage out(src.size(), QImage::Format_Indexed8);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = qAlpha(p[x]) == 0 ? qRgb(255, 255, 255) : (p[x] | 0xFF000000u);
            auto it = index.constFind(c);
            if (it == index.constEnd()) {
                if (table.size() >= 256)
                    return QImage();
                it = index.insert(c, int(table.size()));
                table.append(c);
            }
            d[x] = uchar(*it);
        }
    }
    out.setColorTable(table);
    return out;
}

// The picture as printed on white paper: every pixel composed over white by
// its transparency, so a transparent background stays paper white.
QImage onPaper(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return picture;
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, picture);
    p.end();
    return out;
}

// The grey level of a colour as printed on white paper.
std::uint8_t greyOnPaper(QRgb c)
{
    const int a = qAlpha(c);
    return std::uint8_t((qGray(c) * a + 255 * (255 - a) + 127) / 255);
}

// The global colour table of a GIF file (empty when it has none).
QList<QRgb> gifColourTable(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(13 + 256 * 3);
    if (head.size() < 13 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return {};
    const quint8 packed = quint8(head[10]);
    if (!(packed & 0x80))
        return {};
    const int n = 1 << ((packed & 0x07) + 1);
    if (head.size() < 13 + n * 3)
        return {};
    QList<QRgb> table;
    for (int i = 0; i < n; ++i)
        table.append(qRgb(quint8(head[13 + i * 3]), quint8(head[14 + i * 3]), quint8(head[15 + i * 3])));
    return table;
}

}  // namespace

ImgCtl::ImgCtl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImgCtl1"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

std::int32_t ImgCtl::ToColour(QRgb rgb)
{
    return std::int32_t(qRed(rgb)) | (std::int32_t(qGreen(rgb)) << 8) | (std::int32_t(qBlue(rgb)) << 16);
}

QRgb ImgCtl::FromColour(std::int32_t colour)
{
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void ImgCtl::requirePicture() const
{
    if (m_image.isNull())
        throw RunError(RunError::NoPicture, QStringLiteral("No picture loaded"));
}

void ImgCtl::setPicture(const QImage& image)
{
    if (image.format() == QImage::Format_Indexed8)
        m_image = image;
    else if (image.colorCount() > 0 && image.depth() < 8)
        m_image = image.convertToFormat(QImage::Format_Indexed8);
    else
        m_image = image.convertToFormat(QImage::Format_ARGB32);
    updateGeometry();
    update();
}

int ImgCtl::PictureMemoryLimitMB()
{
    // A quarter of the physical memory, at least the library's own 128 MB
    // and at most 8 GB.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    qint64 mb = 0;
    if (pages > 0 && pageSize > 0)
        mb = qint64(pages) * pageSize / 4 / (1024 * 1024);
    return int(std::clamp<qint64>(mb, 128, 8192));
}

void ImgCtl::Load(const QString& path, int, int, int)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists() || !fi.isFile())
        throw RunError(RunError::PictureNotFound, QStringLiteral("File not found: %1").arg(path));
    QImageReader::setAllocationLimit(PictureMemoryLimitMB());
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    QImage img = reader.read();
    if (img.isNull())
        throw RunError(RunError::PictureUnreadable,
                       QStringLiteral("Cannot read picture %1 (%2)").arg(path, reader.errorString()));
    // Qt hands a GIF over in true colour: give it back its palette, in the
    // order of the file's colour table.
    if (format == "gif" && img.format() != QImage::Format_Indexed8) {
        const QImage pal = toPalette(img, gifColourTable(path));
        if (!pal.isNull())
            img = pal;
    }
    setPicture(img);
}

void ImgCtl::Save(const QString& path, int format, int bitsPerPixel, int, int)
{
    requirePicture();
    if (format != FormatBmp)
        throw RunError(RunError::InvalidCall, QStringLiteral("Unsupported picture format %1").arg(format));
    QImage out;
    if (bitsPerPixel == 8)
        out = m_image.format() == QImage::Format_Indexed8 ? m_image
                                                          : m_image.convertToFormat(QImage::Format_Indexed8);
    else if (bitsPerPixel == 24)
        out = m_image.convertToFormat(QImage::Format_RGB888);
    else
        throw RunError(RunError::InvalidCall, QStringLiteral("Unsupported bits per pixel %1").arg(bitsPerPixel));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw RunError(RunError::PictureNotSaved,
                       QStringLiteral("Cannot write %1 (%2)").arg(path, file.errorString()));
    QImageWriter writer(&file, "bmp");
    if (!writer.write(out)) {
        file.cancelWriting();
        throw RunError(RunError::PictureNotSaved,
                       QStringLiteral("Cannot write %1 (%2)").arg(path, writer.errorString()));
    }
    if (!file.commit())
        throw RunError(RunError::PictureNotSaved,
                       QStringLiteral("Cannot write %1 (%2)").arg(path, file.errorString()));
}

void ImgCtl::ConvertDepth(int bits)
{
    requirePicture();
    if (bits != 8)
        throw RunError(RunError::InvalidCall, QStringLiteral("Unsupported colour depth %1").arg(bits));
    if (m_image.format() == QImage::Format_Indexed8)
        return;
    // A picture of 256 colours or fewer keeps them exactly; a richer one is
    // reduced to 256 colours with error diffusion. Transparent parts turn
    // into the white of the paper they are printed on.
    const QImage opaque = onPaper(m_image);
    const QImage exact = toPalette(opaque, {});
    m_image = exact.isNull() ? opaque.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::PreferDither)
                             : exact;
}

void ImgCtl::ConvertToGrey()
{
    requirePicture();
    QImage grey(m_image.size(), QImage::Format_Indexed8);
    QList<QRgb> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = qRgb(i, i, i);
    grey.setColorTable(ramp);
    const int w = m_image.width();
    if (m_image.format() == QImage::Format_Indexed8) {
        const QList<QRgb> pal = m_image.colorTable();
        std::array<std::uint8_t, 256> level{};
        for (int i = 0; i < pal.size() && i < 256; ++i)
            level[i] = greyOnPaper(pal[i]);
        for (int y = 0; y < m_image.height(); ++y) {
            const uchar* src = m_image.constScanLine(y);
            uchar* dst = grey.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = level[src[x]];
        }
    } else {
        const QImage src32 = m_image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < src32.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(src32.constScanLine(y));
            uchar* dst = grey.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = greyOnPaper(src[x]);
        }
    }
    m_image = grey;
    update();
}

void ImgCtl::mapChannels(const std::uint8_t (&map)[256])
{
    requirePicture();
    if (m_image.format() == QImage::Format_Indexed8) {
        QList<QRgb> pal = m_image.colorTable();
        for (QRgb& c : pal)
            c = qRgba(map[qRed(c)], map[qGreen(c)], map[qBlue(c)], qAlpha(c));
        m_image.setColorTable(pal);
    } else {
        for (int y = 0; y < m_image.height(); ++y) {
            QRgb* p = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = 0; x < m_image.width(); ++x)
                p[x] = qRgba(map[qRed(p[x])], map[qGreen(p[x])], map[qBlue(p[x])], qAlpha(p[x]));
        }
    }
    update();
}

void ImgCtl::Brightness(std::int16_t& step)
{
    const double delta = step * 255.0 / 1000.0;
    std::uint8_t map[256];
    for (int v = 0; v < 256; ++v)
        map[v] = clampByte(v + delta);
    mapChannels(map);
}

void ImgCtl::Contrast(std::int16_t& step)
{
    const double factor = std::max(0.0, 1.0 + step / 1000.0);
    std::uint8_t map[256];
    for (int v = 0; v < 256; ++v)
        map[v] = clampByte(127.5 + (v - 127.5) * factor);
    mapChannels(map);
}

void ImgCtl::Equalize()
{
    requirePicture();
    // Histogram of each channel over all pixels.
    std::array<std::array<qint64, 256>, 3> hist{};
    qint64 total = 0;
    auto count = [&](QRgb c, qint64 n) {
        hist[0][qRed(c)] += n;
        hist[1][qGreen(c)] += n;
        hist[2][qBlue(c)] += n;
        total += n;
    };
    if (m_image.format() == QImage::Format_Indexed8) {
        std::array<qint64, 256> uses{};
        for (int y = 0; y < m_image.height(); ++y) {
            const uchar* p = m_image.constScanLine(y);
            for (int x = 0; x < m_image.width(); ++x)
                ++uses[p[x]];
        }
        const QList<QRgb> pal = m_image.colorTable();
        for (int i = 0; i < 256; ++i)
            if (uses[i])
                count(i < pal.size() ? pal[i] : qRgb(0, 0, 0), uses[i]);
    } else {
        for (int y = 0; y < m_image.height(); ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            for (int x = 0; x < m_image.width(); ++x)
                count(p[x], 1);
        }
    }
    if (total == 0)
        return;
    std::array<std::array<std::uint8_t, 256>, 3> map{};
    for (int c = 0; c < 3; ++c) {
        qint64 cdf = 0, cdfMin = 0;
        for (int v = 0; v < 256; ++v)
            if (hist[c][v]) { cdfMin = hist[c][v]; break; }
        for (int v = 0; v < 256; ++v) {
            cdf += hist[c][v];
            if (total == cdfMin)
                map[c][v] = std::uint8_t(v);  // one level only: nothing to spread
            else
                map[c][v] = clampByte(double(std::max<qint64>(cdf - cdfMin, 0)) * 255.0 / double(total - cdfMin));
        }
    }
    auto apply = [&](QRgb c) { return qRgba(map[0][qRed(c)], map[1][qGreen(c)], map[2][qBlue(c)], qAlpha(c)); };
    if (m_image.format() == QImage::Format_Indexed8) {
        QList<QRgb> pal = m_image.colorTable();
        for (QRgb& c : pal)
            c = apply(c);
        m_image.setColorTable(pal);
    } else {
        for (int y = 0; y < m_image.height(); ++y) {
            QRgb* p = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = 0; x < m_image.width(); ++x)
                p[x] = apply(p[x]);
        }
    }
    update();
}

std::int32_t ImgCtl::PaletteEntry(int index) const
{
    if (index < 0 || index > 255)
        throw RunError(RunError::InvalidCall, QStringLiteral("Palette index %1 out of range").arg(index));
    if (m_image.format() != QImage::Format_Indexed8 || index >= m_image.colorCount())
        return 0;
    return ToColour(m_image.color(index));
}

void ImgCtl::setPaletteEntry(int index, std::int32_t colour)
{
    if (index < 0 || index > 255)
        throw RunError(RunError::InvalidCall, QStringLiteral("Palette index %1 out of range").arg(index));
    if (m_image.format() != QImage::Format_Indexed8)
        return;
    if (index >= m_image.colorCount()) {
        QList<QRgb> pal = m_image.colorTable();
        while (pal.size() <= index)
            pal.append(qRgb(0, 0, 0));
        m_image.setColorTable(pal);
    }
    m_image.setColor(index, FromColour(colour));
    update();
}

void ImgCtl::Draw(QPainter* device, int left, int top, int width, int height) const
{
    requirePicture();
    if (!device || !device->isActive())
        throw RunError(RunError::PrinterError, QStringLiteral("No device to draw on"));
    device->drawImage(QRect(left, top, width, height), m_image);
}

void ImgCtl::Refresh()
{
    repaint();
}

QSize ImgCtl::sizeHint() const
{
    if (m_image.isNull())
        return QSize(320, 240);
    return m_image.size().boundedTo(QSize(800, 600));
}

void ImgCtl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_image.isNull())
        return;
    // The picture at its own size, or shrunk to fit, from the top left corner.
    QSize s = m_image.size();
    if (s.width() > width() || s.height() > height())
        s.scale(size(), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), s), m_image);
}
