#pragma once
// The imaging control: holds one picture, shows it, and offers what the print
// program does to it - load, greyscale conversion, brightness, contrast,
// equalize, palette access, save as an 8-bit Windows bitmap and drawing into
// a rectangle of a device. Built on Qt's image classes.
//
// Colours are legacy colour values: 0x00BBGGRR in a 32-bit integer.
// Failures raise RunError (errkit/RunError.h); a failed load or save leaves the
// picture and the files as they were.
#include <QImage>
#include <QWidget>
#include <cstdint>

class QPainter;

class ImgCtl : public QWidget {
    Q_OBJECT
public:
    explicit ImgCtl(QWidget* parent = nullptr);

    // Save format codes.
    static constexpr int FormatBmp = 6;  // Windows bitmap

    // Loads a picture file (BMP, GIF, PNG, JPEG and whatever else Qt reads).
    // The three numbers are kept for the legacy call form and not used.
    // A missing file raises RunError 20100; a file that is not a picture
    // raises 20101. The picture is replaced only on success.
    void Load(const QString& path, int page = 0, int reserved = 0, int show = 1);

    // Saves the picture. Format 6 with 8 bits per pixel writes an 8-bit
    // palette Windows bitmap; the file is replaced in one step, so a failed
    // save leaves the old file whole. Raises RunError on failure (also when
    // there is no picture, so nothing is ever written from an empty control).
    void Save(const QString& path, int format, int bitsPerPixel, int reserved = 0, int option = 2);

    bool HasPicture() const { return !m_image.isNull(); }
    // True when the picture is held as palette indexes (8 bits or fewer).
    bool HasPalette() const { return m_image.format() == QImage::Format_Indexed8; }
    // The most memory, in MB, one picture may take when read: a share of the
    // machine's memory, far above the image library's own default.
    static int PictureMemoryLimitMB();
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage& Picture() const { return m_image; }
    void setPicture(const QImage& image);

    // First step of the greyscale conversion: reduces the picture to a
    // palette picture of the given depth (8 is the only depth the program
    // asks for; others raise RunError 5). Transparent parts become white,
    // as they print on paper.
    void ConvertDepth(int bits);
    // Second step: turns the palette picture into an 8-bit grey picture
    // whose palette is the grey ramp 0..255; a transparent palette entry
    // turns as light as it prints on white paper.
    void ConvertToGrey();

    // Brightness and contrast steps in tenths of a percent of full scale:
    // +30 brightens by 3 %, +60 raises the contrast by 6 %. Each step acts
    // on the picture as it now is. The step is taken by reference, as the
    // legacy control took it.
    void Brightness(std::int16_t& step);
    void Contrast(std::int16_t& step);
    // Histogram equalization of each colour channel.
    void Equalize();

    // The 256 palette entries of a palette picture. Reading an entry beyond
    // the picture's palette, or of a picture without palette, gives 0;
    // writing one extends the palette (with black) up to that entry.
    // Writing to a picture without palette does nothing.
    std::int32_t PaletteEntry(int index) const;
    void setPaletteEntry(int index, std::int32_t colour);

    // Draws the picture into a rectangle of a device (in the device's pixels).
    void Draw(QPainter* device, int left, int top, int width, int height) const;

    // Repaints the control.
    void Refresh();

    QSize sizeHint() const override;

    static std::int32_t ToColour(QRgb rgb);
    static QRgb FromColour(std::int32_t colour);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void requirePicture() const;
    // Applies a value map to each channel: to the palette of a palette
    // picture, to the pixels of any other.
    void mapChannels(const std::uint8_t (&map)[256]);

    QImage m_image;
};
