// The terminal screen, emulations, keys and capture of the control. The
// emulation and the screen model live in src/platform/terminal; this part
// paints the model, turns keys into bytes and keeps the screen members.
//
// Painting. Received data goes through the emulation at once, but the
// widget follows the model in frames, at most one every FrameMs: a frame
// works out each visible row's cells as they look (character and final
// colours), compares them with what the widget shows, and repaints only the
// cells that differ; when the text scrolled, the shown rows move with the
// pixels (QWidget::scroll) first, so a scroll repaints the new rows only.
// Paint events draw from what the frame recorded, never from the model, so
// what is on the screen and what the next frame compares with stay the
// same. Each shown row keeps its laid-out glyph runs until it changes;
// characters are looked up in the raw font without shaping (a table for
// the single-byte range), and only characters the font lacks are drawn as
// text, through the font's fallbacks.
#include "CommControl.h"
#include "StatusSink.h"
#include "CommSides.h"

#include "terminal/CaptureWriter.h"
#include "terminal/VtCharsets.h"
#include "terminal/VtEmulation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The 16 colours that the colour numbers 0..15 stand for (PC text-mode order).
constexpr QRgb kTerminalPalette[16] = {
    qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
    qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255),
};

constexpr int kMaxRows = 8192;
constexpr int kMaxColumns = 1024;
constexpr int kMaxScrollRows = 8192;
// Shortest time between two frames of the screen (about 60 a second).
constexpr int FrameMs = 16;
// Blinking: the phase of blinking text and of the focused cursor changes
// every BlinkMs; the cursor blinks for CursorBlinkForMs after the last key,
// received data or the focus coming in, then stays on (an idle terminal
// does no work).
constexpr int BlinkMs = 530;
constexpr int CursorBlinkForMs = 10000;

// The legacy key code of a key (the PC virtual-key numbers).
short legacyKeyCode(const QKeyEvent* e)
{
    const int k = e->key();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<short>(96 + (k - Qt::Key_0));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<short>(k);
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<short>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return static_cast<short>(112 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Asterisk: return keypad ? 106 : 56;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

// The emulation's key for a key without a character of its own, if any.
bool specialKey(const QKeyEvent* e, vt::Key* out)
{
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    const int k = e->key();
    if (keypad) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9) {
            *out = static_cast<vt::Key>(static_cast<int>(vt::Key::Kp0) + (k - Qt::Key_0));
            return !e->text().isEmpty();  // with NumLock off the key is a cursor key
        }
        switch (k) {
        case Qt::Key_Minus: *out = vt::Key::KpMinus; return true;
        case Qt::Key_Comma: *out = vt::Key::KpComma; return true;
        case Qt::Key_Period: *out = vt::Key::KpPeriod; return true;
        case Qt::Key_Enter: *out = vt::Key::KpEnter; return true;
        default: break;
        }
    }
    switch (k) {
    case Qt::Key_Up: *out = vt::Key::Up; return true;
    case Qt::Key_Down: *out = vt::Key::Down; return true;
    case Qt::Key_Right: *out = vt::Key::Right; return true;
    case Qt::Key_Left: *out = vt::Key::Left; return true;
    case Qt::Key_Home: *out = vt::Key::Home; return true;
    case Qt::Key_End: *out = vt::Key::End; return true;
    case Qt::Key_Insert: *out = vt::Key::Insert; return true;
    case Qt::Key_Delete: *out = vt::Key::Delete; return true;
    case Qt::Key_PageUp: *out = vt::Key::PageUp; return true;
    case Qt::Key_PageDown: *out = vt::Key::PageDown; return true;
    case Qt::Key_F1: *out = vt::Key::F1; return true;
    case Qt::Key_F2: *out = vt::Key::F2; return true;
    case Qt::Key_F3: *out = vt::Key::F3; return true;
    case Qt::Key_F4: *out = vt::Key::F4; return true;
    case Qt::Key_Return: case Qt::Key_Enter: *out = vt::Key::Enter; return true;
    case Qt::Key_Backspace: *out = vt::Key::Backspace; return true;
    case Qt::Key_Tab: *out = vt::Key::Tab; return true;
    case Qt::Key_Escape: *out = vt::Key::Escape; return true;
    default: return false;
    }
}


// Line and block characters are drawn, not taken from the font, so that
// they join from cell to cell whatever the font. Arms: up, down, left,
// right; 1 single line, 2 double line.
struct BoxArms { char16_t ch; std::uint8_t u, d, l, r; };
constexpr BoxArms kBoxArms[] = {
    {u'─', 0, 0, 1, 1}, {u'│', 1, 1, 0, 0}, {u'┌', 0, 1, 0, 1}, {u'┐', 0, 1, 1, 0}, {u'└', 1, 0, 0, 1},
    {u'┘', 1, 0, 1, 0}, {u'├', 1, 1, 0, 1}, {u'┤', 1, 1, 1, 0}, {u'┬', 0, 1, 1, 1}, {u'┴', 1, 0, 1, 1},
    {u'┼', 1, 1, 1, 1}, {u'═', 0, 0, 2, 2}, {u'║', 2, 2, 0, 0}, {u'╔', 0, 2, 0, 2}, {u'╗', 0, 2, 2, 0},
    {u'╚', 2, 0, 0, 2}, {u'╝', 2, 0, 2, 0}, {u'╠', 2, 2, 0, 2}, {u'╣', 2, 2, 2, 0}, {u'╦', 0, 2, 2, 2},
    {u'╩', 2, 0, 2, 2}, {u'╬', 2, 2, 2, 2}, {u'╒', 0, 1, 0, 2}, {u'╓', 0, 2, 0, 1}, {u'╕', 0, 1, 2, 0},
    {u'╖', 0, 2, 1, 0}, {u'╘', 1, 0, 0, 2}, {u'╙', 2, 0, 0, 1}, {u'╛', 1, 0, 2, 0}, {u'╜', 2, 0, 1, 0},
    {u'╞', 1, 1, 0, 2}, {u'╟', 2, 2, 0, 1}, {u'╡', 1, 1, 2, 0}, {u'╢', 2, 2, 1, 0}, {u'╤', 0, 1, 2, 2},
    {u'╥', 0, 2, 1, 1}, {u'╧', 1, 0, 2, 2}, {u'╨', 2, 0, 1, 1}, {u'╪', 1, 1, 2, 2}, {u'╫', 2, 2, 1, 1},
};

bool isDrawnChar(char16_t ch)
{
    return (ch >= 0x2500 && ch <= 0x256C) || (ch >= 0x2580 && ch <= 0x2593);
}

const BoxArms* boxArms(char16_t ch)
{
    for (const BoxArms& b : kBoxArms)
        if (b.ch == ch)
            return &b;
    return nullptr;
}

// The characters drawDrawnChar() draws.
bool drawnByHand(char16_t ch)
{
    switch (ch) {
    case u'█': case u'▀': case u'▄': case u'▌': case u'▐': case u'░': case u'▒': case u'▓':
        return true;
    default:
        return isDrawnChar(ch) && boxArms(ch) != nullptr;
    }
}

QColor mix(QRgb fg, QRgb bg, int percent)
{
    auto m = [&](int a, int b) { return (a * percent + b * (100 - percent)) / 100; };
    return QColor(m(qRed(fg), qRed(bg)), m(qGreen(fg), qGreen(bg)), m(qBlue(fg), qBlue(bg)));
}

// Draws a line or block character into its cell; false when it is not one.
bool drawDrawnChar(QPainter& p, const QRect& cell, char16_t ch, QRgb fg, QRgb bg)
{
    const int x = cell.left(), y = cell.top(), w = cell.width(), h = cell.height();
    switch (ch) {
    case u'█': p.fillRect(cell, QColor(fg)); return true;
    case u'▀': p.fillRect(QRect(x, y, w, h / 2), QColor(fg)); return true;
    case u'▄': p.fillRect(QRect(x, y + h / 2, w, h - h / 2), QColor(fg)); return true;
    case u'▌': p.fillRect(QRect(x, y, w / 2, h), QColor(fg)); return true;
    case u'▐': p.fillRect(QRect(x + w / 2, y, w - w / 2, h), QColor(fg)); return true;
    case u'░': p.fillRect(cell, mix(fg, bg, 25)); return true;
    case u'▒': p.fillRect(cell, mix(fg, bg, 50)); return true;
    case u'▓': p.fillRect(cell, mix(fg, bg, 75)); return true;
    default: break;
    }
    const BoxArms* a = boxArms(ch);
    if (!a)
        return false;
    const int t = std::max(1, w / 8);            // line thickness
    const int g = std::max(t + 1, w / 4);        // half the gap of a double line
    const int cx = x + w / 2 - t / 2, cy = y + h / 2 - t / 2;
    const QColor c(fg);
    // Horizontal arms.
    auto hline = [&](int x0, int x1, int yy) { p.fillRect(QRect(std::min(x0, x1), yy, std::abs(x1 - x0) + t, t), c); };
    auto vline = [&](int y0, int y1, int xx) { p.fillRect(QRect(xx, std::min(y0, y1), t, std::abs(y1 - y0) + t), c); };
    const bool dv = a->u == 2 || a->d == 2;  // vertical arms are double
    const bool dh = a->l == 2 || a->r == 2;
    // A single arm meets a double line at its far line in a corner, at its
    // near line in a T, and crosses it where the single line goes on.
    if (a->l) {
        if (a->l == 1) hline(x, dv ? (!a->r && a->u && a->d ? cx - g : cx + g) : cx, cy);
        else { hline(x, cx + (dv ? (a->u ? -g : g) : 0), cy - g); hline(x, cx + (dv ? (a->d ? -g : g) : 0), cy + g); }
    }
    if (a->r) {
        if (a->r == 1) hline(dv ? (!a->l && a->u && a->d ? cx + g : cx - g) : cx, x + w - t, cy);
        else { hline(cx + (dv ? (a->u ? g : -g) : 0), x + w - t, cy - g); hline(cx + (dv ? (a->d ? g : -g) : 0), x + w - t, cy + g); }
    }
    if (a->u) {
        if (a->u == 1) vline(y, dh ? (!a->d && a->l && a->r ? cy - g : cy + g) : cy, cx);
        else { vline(y, cy + (dh ? (a->l ? -g : g) : 0), cx - g); vline(y, cy + (dh ? (a->r ? -g : g) : 0), cx + g); }
    }
    if (a->d) {
        if (a->d == 1) vline(dh ? (!a->u && a->l && a->r ? cy + g : cy - g) : cy, y + h - t, cx);
        else { vline(cy + (dh ? (a->l ? g : -g) : 0), y + h - t, cx - g); vline(cy + (dh ? (a->r ? g : -g) : 0), y + h - t, cx + g); }
    }
    return true;
}

}  // namespace

class CommScreenSide : public QObject {
public:
    explicit CommScreenSide(CommControl* owner);

    // A position in the text: an absolute line number (lines keep their
    // number while they scroll into the scroll-back) and a column.
    struct Pos {
        qint64 line = 0;
        int col = 0;
        bool operator<(const Pos& o) const { return line != o.line ? line < o.line : col < o.col; }
        bool operator==(const Pos& o) const = default;
    };

    void feed(const QByteArray& bytes, bool fromHost);
    void afterChange();
    void relayout();
    void applyFont();
    // Asks for a frame: the widget catches up with the model within FrameMs.
    void requestFrame();
    QRect cellRect(int row, int col, int ncols = 1) const
    {
        return QRect(col * m_cw, row * m_ch, ncols * m_cw, m_ch);
    }
    // Row of the model that widget row y shows (negative: scroll-back).
    int modelRow(int y) const { return y - m_viewBack; }
    const vt::Cell* rowCells(int modelRow) const { return emu.screen().anyRow(modelRow); }
    qint64 absLine(int modelRow) const
    {
        return static_cast<qint64>(emu.screen().linesScrolled()) + modelRow;
    }
    bool lineKept(qint64 line) const
    {
        const qint64 r = line - static_cast<qint64>(emu.screen().linesScrolled());
        return r >= -emu.screen().historyCount() && r < emu.screen().rows();
    }
    Pos posAt(const QPoint& p) const;
    bool selected(qint64 line, int col) const;
    QString selText() const;
    void setSelection(bool on, Pos a, Pos b);
    void setSelection(bool on) { setSelection(on, Pos{}, Pos{}); }
    void colours(const vt::Attr& a, bool sel, QRgb* fg, QRgb* bg) const;
    QRgb filtered(QRgb c) const;
    void sendKey(QKeyEvent* e);
    void tick();
    void syncScrollBar();
    // Rows of the live screen below what the widget can show (a terminal
    // made smaller than its rows: by the screen it must fit on, or by the
    // user shrinking the window). The view can be moved down over them.
    int hiddenRows() const;
    // The view on the live screen moved so that it shows the cursor's row.
    void followCursor();
    bool eventFilter(QObject* o, QEvent* e) override;

    CommControl* q;
    vt::Emulation emu{25, 80, 409, vt::Mode::AnsiBbs};
    vt::CaptureWriter capture;
    QScrollBar* bar = nullptr;
    QTimer blinkTimer;
    bool blinkOn = true;
    QElapsedTimer sinceActivity;   // the last key, received data or focus in
    bool shownBlink = false;       // a blinking cell is shown
    mutable bool resolvedBlink = false;  // the row resolveRow() worked out has one
    void noteActivity() { sinceActivity.start(); }
    void updateBlinkTimer();

    short emulation = 2;
    short backspaceMode = 0;
    short echo = 0;
    short foreColor = 7;
    short backColor = 0;
    short colorFilter = 0;
    short cursorType = 0;
    short autoSize = 0;
    short autoScroll = 1;
    short captureMode = 0;
    QString fontFamily;
    double fontSize = 10;
    bool fontBold = false;
    bool fontItalic = false;
    QFont font;
    int m_cw = 8, m_ch = 16, m_ascent = 12;
    QRgb palette[16];

    // Rows scrolled back from the live screen; below 0 (down to
    // -hiddenRows()) the view shows the lower rows of a live screen that
    // does not fit into the widget.
    int m_viewBack = 0;
    quint64 m_lastScrolled = 0;

    bool selActive = false;
    bool selecting = false;
    Pos selAnchor, selHead;

    // ---- what the widget shows (see the note at the top)
    // A cell as it looks: its character and final colours.
    struct ShownCell {
        char16_t ch = u' ';
        bool underline = false;
        QRgb fg = 0, bg = 0;
        bool operator==(const ShownCell&) const = default;
    };
    // Cells c0..c1-1 of a row with one look, laid out for painting.
    struct Run {
        int c0 = 0, c1 = 0;
        QRgb fg = 0, bg = 0;
        bool underline = false;
        QGlyphRun glyphs;             // the characters the raw font has
        std::vector<int> drawn;       // line and block characters, drawn by hand
        std::vector<int> fallback;    // characters the raw font lacks
    };
    struct ShownRow {
        std::vector<ShownCell> cells;
        bool known = false;           // false: to be worked out when painted
        bool laidOut = false;
        std::vector<Run> runs;
    };
    struct ShownCursor {
        bool on = false;
        int row = 0, col = 0;
        short shape = 0;              // 0 bar, 1 block, 2 outline (no focus)
        QRgb fg = 0, bg = 0;
        char16_t ch = u' ';
        bool operator==(const ShownCursor&) const = default;
    };
    void frame();
    bool shownFits() const;
    void resetShown();
    void resolveRow(int y, std::vector<ShownCell>& out) const;
    ShownCursor resolveCursor() const;
    QRgb outsideColour() const;
    void layOut(ShownRow& row);
    quint32 glyphFor(char16_t ch);
    void paintShownRow(QPainter& p, int y, int c0, int c1);
    QRect cellsArea() const { return QRect(0, 0, shownCols * m_cw, shownRows * m_ch); }

    std::vector<ShownRow> shown;
    int shownRows = 0, shownCols = 0, shownCw = 0, shownCh = 0;
    qint64 shownTop = 0;              // line shown in the top row
    ShownCursor shownCursor;
    bool cursorKnown = false;
    QRgb shownOutside = 0;
    bool outsideKnown = false;
    bool allUnknown = true;           // every row to be worked out afresh
    std::vector<ShownCell> scratch;
    QTimer frameTimer;
    QElapsedTimer sinceFrame;

    // The font as glyphs: the raw font of the terminal font, the glyphs of
    // the single-byte range, and those of other characters met so far.
    QRawFont rawFont;
    std::array<quint32, 256> latinGlyphs{};
    QHash<char16_t, quint32> otherGlyphs;
    int m_underlinePos = 1, m_lineWidth = 1;
};

CommScreenSide::CommScreenSide(CommControl* owner) : q(owner)
{
    std::copy(std::begin(kTerminalPalette), std::end(kTerminalPalette), palette);
    fontFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    q->setFocusPolicy(Qt::StrongFocus);
    q->setAttribute(Qt::WA_OpaquePaintEvent);
    q->setAttribute(Qt::WA_InputMethodEnabled, false);
    bar = new QScrollBar(Qt::Vertical, q);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setCursor(Qt::ArrowCursor);
    QObject::connect(bar, &QScrollBar::valueChanged, q, [this](int v) {
        const int back = emu.screen().historyCount() - v;
        if (back != m_viewBack) {
            m_viewBack = std::clamp(back, -hiddenRows(), emu.screen().historyCount());
            requestFrame();
        }
    });
    q->installEventFilter(this);
    blinkTimer.setInterval(BlinkMs);
    QObject::connect(&blinkTimer, &QTimer::timeout, q, [this] { tick(); });
    frameTimer.setSingleShot(true);
    frameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frameTimer, &QTimer::timeout, q, [this] { frame(); });
    applyFont();
}

CommScreenSide* makeScreenSide(CommControl* owner) { return new CommScreenSide(owner); }
void CommControl::ScreenDeleter::operator()(CommScreenSide* p) const { delete p; }

// ---------------------------------------------------------------- layout

void CommScreenSide::applyFont()
{
    font = QFont(fontFamily);
    font.setPointSizeF(fontSize > 0 ? fontSize : 10);
    font.setBold(fontBold);
    font.setItalic(fontItalic);
    font.setStyleHint(QFont::TypeWriter);
    font.setKerning(false);
    QFontMetrics fm(font);
    m_cw = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    // Cells are a whole number of pixels wide, the font's own advance is
    // often not (8.03 pixels, say): spacing the letters by the difference
    // keeps a run of text drawn at once on the same cells as text drawn
    // piece by piece, so partial repaints line up.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    if (advance > 0 && !qFuzzyCompare(advance, qreal(m_cw)))
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_cw - advance);
    m_ch = std::max(1, fm.height());
    m_ascent = fm.ascent();
    m_underlinePos = std::max(1, fm.underlinePos());
    m_lineWidth = std::max(1, fm.lineWidth());
    rawFont = QRawFont::fromFont(font);
    otherGlyphs.clear();
    latinGlyphs.fill(0);
    if (rawFont.isValid()) {
        QChar chars[256];
        for (int i = 0; i < 256; ++i)
            chars[i] = QChar(i);
        int n = 256;
        if (!rawFont.glyphIndexesForChars(chars, 256, latinGlyphs.data(), &n) || n != 256)
            latinGlyphs.fill(0);
    }
    allUnknown = true;
    relayout();
}

void CommScreenSide::relayout()
{
    const vt::Screen& s = emu.screen();
    const int w = s.columns() * m_cw;
    const int h = s.rows() * m_ch;
    const int bw = q->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (autoSize != 0)
        q->resize(w + bw, h);
    bar->setGeometry(std::min(w, q->width() - bw), 0, bw, std::min(h, q->height()));
    followCursor();
    syncScrollBar();
    requestFrame();
}

int CommScreenSide::hiddenRows() const
{
    const int rows = emu.screen().rows();
    return std::max(0, rows - std::max(1, q->height() / std::max(1, m_ch)));
}

void CommScreenSide::followCursor()
{
    if (m_viewBack > 0)
        return;   // looking at the scroll-back
    const int hidden = hiddenRows();
    const int fits = emu.screen().rows() - hidden;
    const int row = emu.cursorRow();
    int back = m_viewBack;
    if (row + back >= fits)
        back = fits - 1 - row;
    else if (row + back < 0)
        back = -row;
    m_viewBack = std::clamp(back, -hidden, 0);
}

void CommScreenSide::syncScrollBar()
{
    const int hist = emu.screen().historyCount();
    const int hidden = hiddenRows();
    m_viewBack = std::clamp(m_viewBack, -hidden, hist);
    QSignalBlocker block(bar);
    bar->setRange(0, hist + hidden);
    bar->setPageStep(emu.screen().rows() - hidden);
    bar->setValue(hist - m_viewBack);
}

// ---------------------------------------------------------------- data in

void CommScreenSide::feed(const QByteArray& bytes, bool fromHost)
{
    (void)fromHost;
    if (bytes.isEmpty())
        return;
    noteActivity();
    emu.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    const std::string replies = emu.takeReplies();
    if (!replies.empty())
        q->writeToPort(QByteArray(replies.data(), static_cast<qsizetype>(replies.size())));
    if (emu.takeBells() > 0)
        emit q->Bell(emu.cursorRow() + 1, emu.cursorColumn() + 1);
    afterChange();
}

void CommScreenSide::afterChange()
{
    vt::Screen& s = emu.screen();
    const quint64 scrolled = s.linesScrolled() - m_lastScrolled;
    m_lastScrolled = s.linesScrolled();
    // Looking at the scroll-back: with AutoScroll any new text brings the
    // view back to the live screen (a prompt or an echo on the cursor's row
    // too, which adds no line), else the view stays on the lines it shows.
    if (m_viewBack > 0) {
        if (autoScroll != 0)
            m_viewBack = 0;
        else if (scrolled > 0)
            m_viewBack = static_cast<int>(std::min<quint64>(m_viewBack + scrolled, s.historyCount()));
    }
    m_viewBack = std::clamp(m_viewBack, -hiddenRows(), s.historyCount());
    // A live screen taller than the widget: the view goes where the text
    // comes in, as it comes back from the scroll-back.
    if (autoScroll != 0)
        followCursor();
    // The frames compare what they show; the model's own marks are not used.
    s.clearDirty();
    if (selActive && !lineKept(std::min(selAnchor, selHead).line) && !lineKept(std::max(selAnchor, selHead).line))
        setSelection(false);
    requestFrame();
}

void CommControl::screenFeed(const QByteArray& bytes) { m_screen->feed(bytes, true); }

void CommControl::captureFeed(const QByteArray& bytes)
{
    if (!m_screen->capture.isOpen())
        return;
    using S = vt::CaptureWriter::Syntax;
    m_screen->capture.setSyntax(m_screen->emu.mode() == vt::Mode::Tty ? S::Tty
                                : m_screen->emu.vt52Active()      ? S::Vt52
                                                                  : S::Ansi);
    m_screen->capture.setForm(m_screen->captureMode);
    const QString name = m_screen->capture.fileName();
    if (!m_screen->capture.write(bytes)) {
        // The writer has closed the file; the user learns why on the status
        // line, a program from LastError.
        const QString reason = m_screen->capture.errorString();
        setLastError(QStringLiteral("Could not write capture file %1: %2").arg(name, reason));
        StatusSink::Show(QStringLiteral("Capture File Closed: could not write %1 (%2)").arg(name, reason));
    }
}

void CommControl::setDisp(const QString& text) { setDispBytes(text.toLatin1()); }
void CommControl::setDispBytes(const QByteArray& bytes) { m_screen->feed(bytes, false); }

// ---------------------------------------------------------------- text

QString CommControl::Text() const
{
    const vt::Screen& s = m_screen->emu.screen();
    int last = s.rows() - 1;
    while (last >= 0 && vt::rowText(s.row(last), s.columns()).empty())
        --last;
    QString out;
    for (int r = -s.historyCount(); r <= last; ++r) {
        const std::u16string t = vt::rowText(s.anyRow(r), s.columns());
        out += QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size()));
        out += QLatin1String("\r\n");
    }
    return out;
}

void CommControl::setText(const QString& text)
{
    m_screen->setSelection(false);
    m_screen->emu.clear();
    m_screen->m_viewBack = 0;
    if (!text.isEmpty())
        m_screen->emu.writeText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size())));
    m_screen->m_lastScrolled = m_screen->emu.screen().linesScrolled();
    m_screen->followCursor();
    m_screen->syncScrollBar();
    m_screen->emu.screen().clearDirty();
    m_screen->requestFrame();
}

short CommControl::CursorRow() const { return static_cast<short>(m_screen->emu.cursorRow() + 1); }
short CommControl::CursorColumn() const { return static_cast<short>(m_screen->emu.cursorColumn() + 1); }

// ---------------------------------------------------------------- selection

CommScreenSide::Pos CommScreenSide::posAt(const QPoint& p) const
{
    const vt::Screen& s = emu.screen();
    const int y = std::clamp(p.y() / m_ch, 0, s.rows() - 1 + std::min(0, m_viewBack));
    const int x = std::clamp(p.x() / m_cw, 0, s.columns() - 1);
    return Pos{absLine(modelRow(y)), x};
}

bool CommScreenSide::selected(qint64 line, int col) const
{
    if (!selActive)
        return false;
    const Pos a = std::min(selAnchor, selHead), b = std::max(selAnchor, selHead);
    const Pos p{line, col};
    return !(p < a) && !(b < p);
}

void CommScreenSide::setSelection(bool on, Pos a, Pos b)
{
    if (!on && !selActive)
        return;
    selActive = on;
    selAnchor = a;
    selHead = b;
    requestFrame();
}

QString CommScreenSide::selText() const
{
    if (!selActive)
        return {};
    const vt::Screen& s = emu.screen();
    const Pos a = std::min(selAnchor, selHead), b = std::max(selAnchor, selHead);
    QString out;
    for (qint64 line = a.line; line <= b.line; ++line) {
        if (line > a.line)
            out += QLatin1String("\r\n");
        if (!lineKept(line))
            continue;
        const vt::Cell* cells = rowCells(static_cast<int>(line - static_cast<qint64>(s.linesScrolled())));
        const int c0 = line == a.line ? a.col : 0;
        const int c1 = line == b.line ? b.col + 1 : s.columns();
        std::u16string t = vt::rowText(cells + c0, std::max(0, c1 - c0));
        out += QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size()));
    }
    return out;
}

QString CommControl::SelText() const { return m_screen->selText(); }
int CommControl::SelLength() const { return static_cast<int>(m_screen->selText().size()); }

void CommControl::setSelLength(int n)
{
    CommScreenSide& d = *m_screen;
    if (n <= 0) {
        d.setSelection(false);
        return;
    }
    // From the start of the selection (or the top of the screen, or of the
    // scroll-back shown), n cells in reading order.
    const int cols = d.emu.screen().columns();
    CommScreenSide::Pos start = d.selActive ? std::min(d.selAnchor, d.selHead)
                                            : CommScreenSide::Pos{d.absLine(std::min(0, d.modelRow(0))), 0};
    const qint64 last = static_cast<qint64>(start.col) + n - 1;
    CommScreenSide::Pos end{start.line + last / cols, static_cast<int>(last % cols)};
    d.setSelection(true, start, end);
}

// ---------------------------------------------------------------- properties

short CommControl::Emulation() const { return m_screen->emulation; }
void CommControl::setEmulation(short e)
{
    if (e < 1 || e > 4)
        return;
    m_screen->emulation = e;
    m_screen->emu.setMode(static_cast<vt::Mode>(e));
    m_screen->emu.setDestructiveBackspace(m_screen->backspaceMode == 0);
    m_screen->requestFrame();
}

short CommControl::Backspace() const { return m_screen->backspaceMode; }
void CommControl::setBackspace(short b)
{
    m_screen->backspaceMode = b;
    m_screen->emu.setDestructiveBackspace(b == 0);
}

short CommControl::Echo() const { return m_screen->echo; }
void CommControl::setEcho(short e) { m_screen->echo = e; }

short CommControl::ForeColor() const { return m_screen->foreColor; }
void CommControl::setForeColor(short c)
{
    if (c < 0 || c > 15)
        return;
    m_screen->foreColor = c;
    m_screen->requestFrame();
}

short CommControl::BackColor() const { return m_screen->backColor; }
void CommControl::setBackColor(short c)
{
    if (c < 0 || c > 15)
        return;
    m_screen->backColor = c;
    m_screen->requestFrame();
}

short CommControl::ColorFilter() const { return m_screen->colorFilter; }
void CommControl::setColorFilter(short f)
{
    if (f < 0 || f > 2)
        return;
    m_screen->colorFilter = f;
    m_screen->requestFrame();
}

short CommControl::Rows() const { return static_cast<short>(m_screen->emu.screen().rows()); }
void CommControl::setRows(short r)
{
    const vt::Screen& s = m_screen->emu.screen();
    m_screen->emu.resize(std::clamp<int>(r, 1, kMaxRows), s.columns(), s.scrollbackCapacity());
    m_screen->setSelection(false);
    m_screen->m_lastScrolled = m_screen->emu.screen().linesScrolled();
    m_screen->relayout();
}

short CommControl::Columns() const { return static_cast<short>(m_screen->emu.screen().columns()); }
void CommControl::setColumns(short c)
{
    const vt::Screen& s = m_screen->emu.screen();
    m_screen->emu.resize(s.rows(), std::clamp<int>(c, 1, kMaxColumns), s.scrollbackCapacity());
    m_screen->setSelection(false);
    m_screen->m_lastScrolled = m_screen->emu.screen().linesScrolled();
    m_screen->relayout();
}

short CommControl::ScrollRows() const
{
    return static_cast<short>(m_screen->emu.screen().scrollbackCapacity());
}
void CommControl::setScrollRows(short r)
{
    const vt::Screen& s = m_screen->emu.screen();
    m_screen->emu.resize(s.rows(), s.columns(), std::clamp<int>(r, 1, kMaxScrollRows));
    m_screen->setSelection(false);
    m_screen->m_lastScrolled = m_screen->emu.screen().linesScrolled();
    m_screen->relayout();
}

QString CommControl::Font() const { return m_screen->fontFamily; }
bool CommControl::setFont(const QString& family)
{
    const QStringList families = QFontDatabase::families();
    for (const QString& f : families) {
        if (f.compare(family, Qt::CaseInsensitive) == 0) {
            m_screen->fontFamily = f;
            m_screen->applyFont();
            return true;
        }
    }
    setLastError(QStringLiteral("Invalid property value"));
    return false;
}

double CommControl::FontSize() const { return m_screen->fontSize; }
void CommControl::setFontSize(double points)
{
    if (!(points > 0) || points > 400)
        return;
    m_screen->fontSize = points;
    m_screen->applyFont();
}

bool CommControl::FontBold() const { return m_screen->fontBold; }
void CommControl::setFontBold(bool on)
{
    m_screen->fontBold = on;
    m_screen->applyFont();
}

bool CommControl::FontItalic() const { return m_screen->fontItalic; }
void CommControl::setFontItalic(bool on)
{
    m_screen->fontItalic = on;
    m_screen->applyFont();
}

short CommControl::CursorType() const { return m_screen->cursorType; }
void CommControl::setCursorType(short t)
{
    if (t != 0 && t != 1)
        return;
    m_screen->cursorType = t;
    m_screen->requestFrame();
}

short CommControl::AutoSize() const { return m_screen->autoSize; }
void CommControl::setAutoSize(short a)
{
    m_screen->autoSize = a;
    m_screen->relayout();
}

short CommControl::AutoScroll() const { return m_screen->autoScroll; }
void CommControl::setAutoScroll(short a) { m_screen->autoScroll = a; }

void CommControl::setPaletteColor(int index, QRgb rgb)
{
    if (index < 0 || index > 15)
        return;
    m_screen->palette[index] = rgb;
    m_screen->requestFrame();
}

QRgb CommControl::PaletteColor(int index) const
{
    return (index >= 0 && index <= 15) ? m_screen->palette[index] : 0;
}

// ---------------------------------------------------------------- capture

short CommControl::CaptureMode() const { return m_screen->captureMode; }
void CommControl::setCaptureMode(short mode)
{
    if (mode < 0 || mode > 2)
        return;
    m_screen->captureMode = mode;
}

QString CommControl::CaptureFilename() const { return m_screen->capture.fileName(); }

bool CommControl::setCaptureFilename(const QString& name)
{
    m_screen->capture.close();
    if (name.isEmpty())
        return true;
    if (!m_screen->capture.open(name)) {
        setLastError(QStringLiteral("Could not open capture file %1: %2").arg(name, m_screen->capture.errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- painting

QRgb CommScreenSide::filtered(QRgb c) const
{
    if (colorFilter == 1) {
        const int g = qGray(c);
        return qRgb(g, g, g);
    }
    return c;
}

void CommScreenSide::colours(const vt::Attr& a, bool sel, QRgb* fgOut, QRgb* bgOut) const
{
    int fi = a.fg == vt::kDefaultColor ? foreColor : a.fg;
    const int bi = a.bg == vt::kDefaultColor ? backColor : a.bg;
    if ((a.flags & vt::Bold) && fi < 8)
        fi += 8;
    QRgb fg = palette[fi & 15], bg = palette[bi & 15];
    if (((a.flags & vt::Reverse) != 0) != emu.reverseScreen())
        std::swap(fg, bg);
    if (sel)
        std::swap(fg, bg);
    if ((a.flags & vt::Invisible) || ((a.flags & vt::Blink) && !blinkOn))
        fg = bg;
    if (colorFilter == 2) {
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        const bool lightBack = qGray(bg) >= 128;
        const QRgb mbg = lightBack ? white : black;
        fg = fg == bg ? mbg : (lightBack ? black : white);
        bg = mbg;
    } else {
        fg = filtered(fg);
        bg = filtered(bg);
    }
    *fgOut = fg;
    *bgOut = bg;
}

// ---------------------------------------------------------------- frames

void CommScreenSide::requestFrame()
{
    if (!q->isVisible()) {
        // Nothing is on the screen: the next paint (the first show, a grab)
        // works every row out from the model.
        allUnknown = true;
        return;
    }
    if (frameTimer.isActive())
        return;
    const qint64 since = sinceFrame.isValid() ? sinceFrame.elapsed() : FrameMs;
    frameTimer.start(static_cast<int>(std::max<qint64>(0, FrameMs - since)));
}

bool CommScreenSide::shownFits() const
{
    const vt::Screen& s = emu.screen();
    return shownRows == s.rows() && shownCols == s.columns() && shownCw == m_cw && shownCh == m_ch;
}

void CommScreenSide::resetShown()
{
    if (!shownFits()) {
        const vt::Screen& s = emu.screen();
        shownRows = s.rows();
        shownCols = s.columns();
        shownCw = m_cw;
        shownCh = m_ch;
        shown.assign(static_cast<std::size_t>(shownRows), ShownRow{});
        shownTop = absLine(modelRow(0));
        allUnknown = true;
    }
    if (allUnknown) {
        for (ShownRow& r : shown)
            r.known = false;
        cursorKnown = false;
        outsideKnown = false;
        allUnknown = false;
    }
}

void CommScreenSide::resolveRow(int y, std::vector<ShownCell>& out) const
{
    const vt::Screen& s = emu.screen();
    const int cols = s.columns();
    out.resize(static_cast<std::size_t>(cols));
    const int mr = modelRow(y);
    if (mr < -s.historyCount() || mr >= s.rows()) {
        QRgb fg, bg;
        colours(vt::Attr{}, false, &fg, &bg);
        std::fill(out.begin(), out.end(), ShownCell{u' ', false, bg, bg});
        return;
    }
    const vt::Cell* cells = rowCells(mr);
    // The selected columns of this line: selLo..selHi-1.
    int selLo = cols, selHi = 0;
    if (selActive) {
        const qint64 line = absLine(mr);
        const Pos a = std::min(selAnchor, selHead), b = std::max(selAnchor, selHead);
        if (line >= a.line && line <= b.line) {
            selLo = line == a.line ? a.col : 0;
            selHi = line == b.line ? b.col + 1 : cols;
        }
    }
    // Neighbours mostly share their attribute: its colours are worked out
    // once per run of it.
    vt::Attr last;
    bool lastSel = false, have = false;
    QRgb fg = 0, bg = 0;
    resolvedBlink = false;
    for (int c = 0; c < cols; ++c) {
        const vt::Cell& cell = cells[c];
        const bool sel = c >= selLo && c < selHi;
        if (!have || !(cell.attr == last) || sel != lastSel) {
            colours(cell.attr, sel, &fg, &bg);
            last = cell.attr;
            lastSel = sel;
            have = true;
            if (cell.attr.flags & vt::Blink)
                resolvedBlink = true;
        }
        out[static_cast<std::size_t>(c)] = ShownCell{cell.ch, (cell.attr.flags & vt::Underline) != 0, fg, bg};
    }
}

CommScreenSide::ShownCursor CommScreenSide::resolveCursor() const
{
    ShownCursor c;
    const vt::Screen& s = emu.screen();
    const int y = emu.cursorRow() + m_viewBack;
    const int x = emu.cursorColumn();
    // The cursor shows on the live screen only.
    if (!emu.cursorVisible() || y < 0 || y >= s.rows() || x >= s.columns())
        return c;
    const vt::Cell& cell = s.row(emu.cursorRow())[x];
    if (q->hasFocus()) {
        if (!blinkOn)
            return c;
        c.shape = cursorType == 1 ? 1 : 0;
    } else {
        c.shape = 2;
    }
    colours(cell.attr, false, &c.fg, &c.bg);
    c.on = true;
    c.row = y;
    c.col = x;
    c.ch = c.shape == 1 ? cell.ch : u' ';
    return c;
}

QRgb CommScreenSide::outsideColour() const
{
    const QRgb back = filtered(palette[backColor & 15]);
    if (colorFilter == 2)
        return qGray(back) >= 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    return back;
}

void CommScreenSide::frame()
{
    sinceFrame.start();
    if (!q->isVisible()) {
        allUnknown = true;
        return;
    }
    syncScrollBar();
    resetShown();

    // The text scrolled: what is shown moves with the pixels, and only the
    // rows that came in are painted.
    const qint64 top = absLine(modelRow(0));
    const qint64 shift = top - shownTop;
    shownTop = top;
    if (shift != 0 && shift > -shownRows && shift < shownRows) {
        const int n = static_cast<int>(shift);
        if (n > 0) {
            std::rotate(shown.begin(), shown.begin() + n, shown.end());
            for (int y = shownRows - n; y < shownRows; ++y)
                shown[static_cast<std::size_t>(y)].known = false;
        } else {
            std::rotate(shown.rbegin(), shown.rbegin() + (-n), shown.rend());
            for (int y = 0; y < -n; ++y)
                shown[static_cast<std::size_t>(y)].known = false;
        }
        if (shownCursor.on) {
            shownCursor.row -= n;
            if (shownCursor.row < 0 || shownCursor.row >= shownRows)
                shownCursor.on = false;
        }
        QRect area = cellsArea();
        if (bar->isVisible())
            area.setRight(std::min(area.right(), bar->x() - 1));
        q->scroll(0, -n * m_ch, area);
    }

    // Each visible row: the cells that look different are painted. Rows out
    // of sight are worked out when they come into sight.
    const QRect seen = q->visibleRegion().boundingRect();
    const int y0 = seen.isEmpty() ? shownRows : std::max(0, seen.top() / m_ch);
    const int y1 = seen.isEmpty() ? -1 : std::min(shownRows - 1, seen.bottom() / m_ch);
    shownBlink = false;
    for (int y = 0; y < shownRows; ++y) {
        ShownRow& row = shown[static_cast<std::size_t>(y)];
        if (y < y0 || y > y1) {
            row.known = false;
            continue;
        }
        resolveRow(y, scratch);
        shownBlink = shownBlink || resolvedBlink;
        if (!row.known) {
            q->update(cellRect(y, 0, shownCols));
        } else {
            int lo = 0;
            while (lo < shownCols && row.cells[static_cast<std::size_t>(lo)] == scratch[static_cast<std::size_t>(lo)])
                ++lo;
            if (lo == shownCols)
                continue;
            int hi = shownCols;
            while (hi > lo && row.cells[static_cast<std::size_t>(hi - 1)] == scratch[static_cast<std::size_t>(hi - 1)])
                --hi;
            q->update(cellRect(y, lo, hi - lo));
        }
        row.cells.swap(scratch);
        row.known = true;
        row.laidOut = false;
    }

    const ShownCursor cursor = resolveCursor();
    if (!cursorKnown || !(cursor == shownCursor)) {
        if (cursorKnown && shownCursor.on)
            q->update(cellRect(shownCursor.row, shownCursor.col));
        if (cursor.on)
            q->update(cellRect(cursor.row, cursor.col));
        shownCursor = cursor;
        cursorKnown = true;
    }

    const QRgb outside = outsideColour();
    if (!outsideKnown || outside != shownOutside) {
        shownOutside = outside;
        outsideKnown = true;
        q->update(QRegion(q->rect()) - QRegion(cellsArea()));
    }
    updateBlinkTimer();
}

void CommScreenSide::updateBlinkTimer()
{
    const bool cursorBlinks = q->hasFocus() && sinceActivity.isValid() && sinceActivity.elapsed() < CursorBlinkForMs;
    if (q->isVisible() && (cursorBlinks || shownBlink)) {
        if (!blinkTimer.isActive())
            blinkTimer.start();
        return;
    }
    blinkTimer.stop();
    if (!blinkOn) {
        blinkOn = true;
        requestFrame();
    }
}

// ---------------------------------------------------------------- painting the frame

quint32 CommScreenSide::glyphFor(char16_t ch)
{
    if (ch < 256)
        return latinGlyphs[ch];
    const auto it = otherGlyphs.constFind(ch);
    if (it != otherGlyphs.constEnd())
        return *it;
    quint32 glyph = 0;
    int n = 1;
    const QChar c(ch);
    if (!rawFont.isValid() || !rawFont.glyphIndexesForChars(&c, 1, &glyph, &n) || n != 1)
        glyph = 0;
    otherGlyphs.insert(ch, glyph);
    return glyph;
}

void CommScreenSide::layOut(ShownRow& row)
{
    row.runs.clear();
    const int cols = static_cast<int>(row.cells.size());
    QList<quint32> glyphs;
    QList<QPointF> positions;
    int c = 0;
    while (c < cols) {
        const ShownCell& first = row.cells[static_cast<std::size_t>(c)];
        Run r;
        r.c0 = c;
        r.fg = first.fg;
        r.bg = first.bg;
        r.underline = first.underline;
        int e = c + 1;
        while (e < cols) {
            const ShownCell& n = row.cells[static_cast<std::size_t>(e)];
            if (n.fg != r.fg || n.bg != r.bg || n.underline != r.underline)
                break;
            ++e;
        }
        r.c1 = e;
        if (r.fg != r.bg) {
            glyphs.clear();
            positions.clear();
            for (int i = c; i < e; ++i) {
                const char16_t ch = row.cells[static_cast<std::size_t>(i)].ch;
                if (ch == u' ')
                    continue;
                if (drawnByHand(ch)) {
                    r.drawn.push_back(i);
                    continue;
                }
                const quint32 g = glyphFor(ch);
                if (g == 0) {
                    r.fallback.push_back(i);
                    continue;
                }
                glyphs.append(g);
                positions.append(QPointF(i * m_cw, 0));
            }
            if (!glyphs.isEmpty()) {
                r.glyphs.setRawFont(rawFont);
                r.glyphs.setGlyphIndexes(glyphs);
                r.glyphs.setPositions(positions);
            }
        }
        row.runs.push_back(std::move(r));
        c = e;
    }
    row.laidOut = true;
}

void CommScreenSide::paintShownRow(QPainter& p, int y, int c0, int c1)
{
    ShownRow& row = shown[static_cast<std::size_t>(y)];
    if (!row.laidOut)
        layOut(row);
    const int base = y * m_ch + m_ascent;
    for (const Run& r : row.runs) {
        if (r.c1 <= c0 || r.c0 >= c1)
            continue;
        p.fillRect(cellRect(y, r.c0, r.c1 - r.c0), QColor(r.bg));
        if (r.fg == r.bg)
            continue;
        for (int c : r.drawn)
            drawDrawnChar(p, cellRect(y, c), row.cells[static_cast<std::size_t>(c)].ch, r.fg, r.bg);
        p.setPen(QColor(r.fg));
        if (!r.glyphs.isEmpty())
            p.drawGlyphRun(QPointF(0, base), r.glyphs);
        if (!r.fallback.empty()) {
            // Through the font and its fallbacks, one cell at a time.
            p.setFont(font);
            for (int c : r.fallback)
                p.drawText(c * m_cw, base, QString(QChar(row.cells[static_cast<std::size_t>(c)].ch)));
        }
        if (r.underline)
            p.fillRect(QRect(r.c0 * m_cw, base + m_underlinePos, (r.c1 - r.c0) * m_cw, m_lineWidth), QColor(r.fg));
    }
}

void CommControl::paintEvent(QPaintEvent* e)
{
    CommScreenSide& d = *m_screen;
    d.resetShown();
    QPainter p(this);
    const QRect area = d.cellsArea();
    if (!d.outsideKnown) {
        d.shownOutside = d.outsideColour();
        d.outsideKnown = true;
        // The next frame takes the outside as painted: what this event does
        // not cover (old cells where the cells shrank) is painted next.
        const QRegion rest = QRegion(rect()) - QRegion(area) - e->region();
        if (!rest.isEmpty())
            update(rest);
    }
    for (const QRect& r : e->region()) {
        // Outside the cells: the background colour.
        const QRegion outside = QRegion(r) - QRegion(area);
        for (const QRect& o : outside)
            p.fillRect(o, QColor(d.shownOutside));
        const QRect in = r & area;
        if (in.isEmpty())
            continue;
        const int y0 = in.top() / d.m_ch, y1 = std::min(d.shownRows - 1, in.bottom() / d.m_ch);
        const int c0 = in.left() / d.m_cw, c1 = std::min(d.shownCols, in.right() / d.m_cw + 1);
        for (int y = y0; y <= y1; ++y) {
            CommScreenSide::ShownRow& row = d.shown[static_cast<std::size_t>(y)];
            if (!row.known) {
                d.resolveRow(y, row.cells);
                row.known = true;
                row.laidOut = false;
                d.shownBlink = d.shownBlink || d.resolvedBlink;
                // The row counts as shown from now on: the part of it this
                // event leaves out (the old pixels of a screen laid out
                // afresh) is painted next.
                const QRegion rest = QRegion(d.cellRect(y, 0, d.shownCols)) - e->region();
                if (!rest.isEmpty())
                    update(rest);
            }
            d.paintShownRow(p, y, c0, c1);
        }
    }
    if (!d.cursorKnown) {
        d.shownCursor = d.resolveCursor();
        d.cursorKnown = true;
        if (d.shownCursor.on && !e->region().contains(d.cellRect(d.shownCursor.row, d.shownCursor.col)))
            update(d.cellRect(d.shownCursor.row, d.shownCursor.col));
    }
    if (d.shownBlink && !d.blinkTimer.isActive())
        d.updateBlinkTimer();
    const CommScreenSide::ShownCursor& cur = d.shownCursor;
    if (!cur.on)
        return;
    const QRect cr = d.cellRect(cur.row, cur.col);
    if (!e->region().intersects(cr))
        return;
    if (cur.shape == 2) {
        p.setPen(QColor(cur.fg));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cr.adjusted(0, 0, -1, -1));
    } else if (cur.shape == 1) {
        p.fillRect(cr, QColor(cur.fg));
        p.setPen(QColor(cur.bg));
        p.setFont(d.font);
        p.drawText(cr.left(), cr.top() + d.m_ascent, QString(QChar(cur.ch)));
    } else {
        p.fillRect(QRect(cr.left(), cr.top(), std::max(2, d.m_cw / 6), cr.height()), QColor(cur.fg));
    }
}

void CommScreenSide::tick()
{
    if (!q->isVisible()) {
        blinkTimer.stop();
        blinkOn = true;
        return;
    }
    blinkOn = !blinkOn;
    requestFrame();
}

void CommControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_screen->relayout();
}

// ---------------------------------------------------------------- keys and mouse

void CommScreenSide::sendKey(QKeyEvent* e)
{
    const short code = legacyKeyCode(e);
    const Qt::KeyboardModifiers m = e->modifiers();
    const short shift = static_cast<short>(((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0)
                                           | ((m & Qt::AltModifier) ? 4 : 0));
    vt::Key key{};
    const bool special = specialKey(e, &key);
    // Insert, and Delete with Shift or Ctrl or while text is selected, are
    // the program's copy and paste keys: they send nothing to the host and
    // type no character. Decided before the program sees the key, since its
    // Delete clears the selection.
    const bool copyKey = special && (key == vt::Key::Insert
                                     || (key == vt::Key::Delete
                                         && ((m & (Qt::ShiftModifier | Qt::ControlModifier)) || selActive)));
    if (code != 0)
        emit q->KeyDown(code, shift);
    if (copyKey)
        return;

    const bool autoProcess = q->AutoProcess() != 0;
    const bool enter = special && (key == vt::Key::Enter || (key == vt::Key::KpEnter && emu.encodeKey(key) == "\r\n"));
    if (enter && emu.newLineMode() && emu.mode() == vt::Mode::Vt100) {
        // New-line mode: Enter sends CR LF.
        if (autoProcess) {
            q->writeToPort(QByteArrayLiteral("\r\n"));
            if (echo != 0)
                feed(QByteArrayLiteral("\r\n"), false);
        } else {
            emit q->SendNewLine();
        }
        return;
    }

    // The typed character, if the key has one.
    int ch = -1;
    const QString text = e->text();
    if (text.size() == 1 && text.at(0).unicode() < 256)
        ch = text.at(0).unicode();
    else if (text.size() == 1) {
        const int b = vt::cp437Byte(text.at(0).unicode());
        if (b >= 0)
            ch = b;
    }
    if (ch < 0 && (m & Qt::ControlModifier) && e->key() >= Qt::Key_At && e->key() <= Qt::Key_Underscore)
        ch = e->key() - Qt::Key_At;
    if (ch < 0 && special) {
        switch (key) {
        case vt::Key::Enter: ch = 13; break;
        case vt::Key::Backspace: ch = 8; break;
        case vt::Key::Tab: ch = 9; break;
        case vt::Key::Escape: ch = 27; break;
        default: break;
        }
    }
    if (ch >= 0)
        emit q->KeyPress(static_cast<short>(ch));
    if (!autoProcess)
        return;
    QByteArray bytes;
    if (special) {
        const std::string s = emu.encodeKey(key);
        bytes = QByteArray(s.data(), static_cast<qsizetype>(s.size()));
        if (bytes.isEmpty() && key >= vt::Key::Kp0 && ch >= 0)
            bytes = QByteArray(1, static_cast<char>(ch));
    } else if (ch >= 0) {
        bytes = QByteArray(1, static_cast<char>(ch));
    }
    if (bytes.isEmpty())
        return;
    q->writeToPort(bytes);
    if (echo != 0 && !(special && bytes.startsWith('\x1b') && bytes.size() > 1))
        feed(bytes == "\r" ? QByteArrayLiteral("\r\n") : bytes, false);
}

void CommControl::keyPressEvent(QKeyEvent* e)
{
    m_screen->sendKey(e);
    e->accept();
}

bool CommScreenSide::eventFilter(QObject* o, QEvent* e)
{
    if (o == q && e->type() == QEvent::KeyPress) {
        // A key wakes the cursor's blinking.
        noteActivity();
        requestFrame();
        // Tab belongs to the terminal, not to the focus chain.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            sendKey(k);
            return true;
        }
    } else if (o == q && e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        const int steps = w->angleDelta().y() / 40;
        if (steps != 0) {
            const int back = std::clamp(m_viewBack + steps, -hiddenRows(), emu.screen().historyCount());
            if (back != m_viewBack) {
                m_viewBack = back;
                syncScrollBar();
                requestFrame();
            }
        }
        return true;
    }
    return QObject::eventFilter(o, e);
}

void CommControl::mousePressEvent(QMouseEvent* e)
{
    CommScreenSide& d = *m_screen;
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    d.setSelection(false);
    d.selecting = true;
    d.selAnchor = d.selHead = d.posAt(e->position().toPoint());
}

void CommControl::mouseMoveEvent(QMouseEvent* e)
{
    CommScreenSide& d = *m_screen;
    if (!d.selecting)
        return;
    const CommScreenSide::Pos p = d.posAt(e->position().toPoint());
    if (!d.selActive && p == d.selAnchor)
        return;
    d.setSelection(true, d.selAnchor, p);
}

void CommControl::mouseReleaseEvent(QMouseEvent* e)
{
    CommScreenSide& d = *m_screen;
    if (e->button() == Qt::LeftButton)
        d.selecting = false;
}

void CommControl::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    m_screen->blinkOn = true;
    m_screen->noteActivity();
    m_screen->requestFrame();
}

void CommControl::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    m_screen->requestFrame();
}
