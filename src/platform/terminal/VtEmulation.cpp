#include "VtEmulation.h"

#include "VtCharsets.h"

#include <algorithm>
#include <cstdio>

namespace vt {

Emulation::Emulation(int rows, int columns, int scrollback, Mode mode)
    : m_mode(mode), m_screen(rows, columns, scrollback)
{
    resetModes();
}

bool modeFromName(std::string_view name, Mode* mode)
{
    if (name == "tty") *mode = Mode::Tty;
    else if (name == "ansi") *mode = Mode::AnsiBbs;
    else if (name == "vt52") *mode = Mode::Vt52;
    else if (name == "vt100") *mode = Mode::Vt100;
    else return false;
    return true;
}

void Emulation::resetTabs()
{
    m_tabs.assign(m_screen.columns(), false);
    for (int c = 8; c < m_screen.columns(); c += 8)
        m_tabs[c] = true;
}

void Emulation::resetModes()
{
    m_parser.reset();
    m_parser.setVt52(m_mode == Mode::Vt52);
    m_autoWrap = true;
    m_cursorKeysApp = false;
    m_keypadApp = false;
    m_newLine = false;
    if (m_reverseScreen)
        m_screen.markAllDirty();
    m_reverseScreen = false;
    m_cursorVisible = true;
    m_vt52Graphics = false;
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_cur.attr = Attr{};
    m_cur.g[0] = m_cur.g[1] = 'B';
    m_cur.gl = 0;
    m_cur.origin = false;
    m_cur.pendingWrap = false;
    m_saved = Cursor{};
    m_scoRow = m_scoCol = 0;
    resetTabs();
    rebuildCharMap();
}

void Emulation::setMode(Mode mode)
{
    m_mode = mode;
    resetModes();
}

void Emulation::reset()
{
    resetModes();
    m_lastChar = 0;
    m_screen.clearAll(Attr{}, false);
    m_cur.row = m_cur.col = 0;
}

void Emulation::clear()
{
    m_screen.clearAll(Attr{}, true);
    m_cur.row = m_cur.col = 0;
    m_cur.pendingWrap = false;
}

void Emulation::resize(int rows, int columns, int scrollback)
{
    m_cur.row = m_screen.resize(rows, columns, scrollback, m_cur.row);
    m_cur.col = std::min(m_cur.col, m_screen.columns() - 1);
    m_cur.pendingWrap = false;
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_saved.row = std::min(m_saved.row, m_screen.rows() - 1);
    m_saved.col = std::min(m_saved.col, m_screen.columns() - 1);
    m_scoRow = std::min(m_scoRow, m_screen.rows() - 1);
    m_scoCol = std::min(m_scoCol, m_screen.columns() - 1);
    resetTabs();
}

std::string Emulation::takeReplies()
{
    std::string r;
    r.swap(m_replies);
    return r;
}

int Emulation::takeBells()
{
    int b = m_bells;
    m_bells = 0;
    return b;
}

void Emulation::rebuildCharMap()
{
    for (int b = 0; b < 256; ++b)
        m_map[b] = cp437(static_cast<std::uint8_t>(b));
    std::uint8_t set = 'B';
    if (m_parser.vt52())
        set = m_vt52Graphics ? '0' : 'B';
    else if (m_mode == Mode::Vt100)
        set = m_cur.g[m_cur.gl & 1];
    if (set == 'A')
        m_map[static_cast<int>('#')] = u'\u00A3';
    else if (set == '0' || set == '2')
        for (int b = 0x5F; b <= 0x7E; ++b)
            m_map[b] = kDecSpecial[b - 0x5F];
}

void Emulation::feed(const std::uint8_t* bytes, std::size_t n)
{
    if (m_mode == Mode::Tty)
        feedTty(bytes, n);
    else
        m_parser.feed(*this, bytes, n);
}

void Emulation::feedTty(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && p[j] >= 0x20 && p[j] != 0x7F)
            ++j;
        if (j > i) {
            print(p + i, j - i);
            i = j;
            continue;
        }
        switch (p[i]) {
        case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0C: case 0x0D:
            execute(p[i]);
            break;
        default:  // every other control, ESC included, is dropped
            break;
        }
        ++i;
    }
}

void Emulation::print(const std::uint8_t* p, std::size_t n)
{
    const int cols = m_screen.columns();
    while (n > 0) {
        if (m_cur.pendingWrap) {
            m_cur.pendingWrap = false;
            m_cur.col = 0;
            index();
        }
        Cell* row = m_screen.row(m_cur.row);
        const int c0 = m_cur.col;
        int c = c0;
        while (n > 0 && c < cols) {
            row[c].ch = m_map[*p];
            row[c].attr = m_cur.attr;
            ++p;
            --n;
            ++c;
        }
        m_lastChar = row[c - 1].ch;
        if (c == cols) {
            m_cur.col = cols - 1;
            if (m_autoWrap) {
                m_cur.pendingWrap = true;
            } else if (n > 0) {
                // Without wrap every further character lands in the last column.
                row[cols - 1].ch = m_map[p[n - 1]];
                row[cols - 1].attr = m_cur.attr;
                m_lastChar = row[cols - 1].ch;
                p += n;
                n = 0;
            }
        } else {
            m_cur.col = c;
        }
        m_screen.markDirty(m_cur.row, c0, c);
    }
}

void Emulation::putChar(char16_t ch)
{
    const int cols = m_screen.columns();
    if (m_cur.pendingWrap) {
        m_cur.pendingWrap = false;
        m_cur.col = 0;
        index();
    }
    Cell& cell = m_screen.row(m_cur.row)[m_cur.col];
    cell.ch = ch;
    cell.attr = m_cur.attr;
    m_lastChar = ch;
    m_screen.markDirty(m_cur.row, m_cur.col, m_cur.col + 1);
    if (m_cur.col + 1 < cols)
        ++m_cur.col;
    else if (m_autoWrap)
        m_cur.pendingWrap = true;
}

void Emulation::writeText(std::u16string_view text)
{
    for (char16_t ch : text) {
        if (ch == u'\r') {
            carriageReturn();
        } else if (ch == u'\n') {
            carriageReturn();
            index();
        } else if (ch == u'\t') {
            tab(1);
        } else if (ch >= 0x20) {
            putChar(ch);
        }
    }
}

void Emulation::index()
{
    m_cur.pendingWrap = false;
    if (m_cur.row == m_bottom)
        m_screen.scrollUp(m_top, m_bottom, 1, blank(), true);
    else if (m_cur.row < m_screen.rows() - 1)
        ++m_cur.row;
}

void Emulation::reverseIndex()
{
    m_cur.pendingWrap = false;
    if (m_cur.row == m_top)
        m_screen.scrollDown(m_top, m_bottom, 1, blank());
    else if (m_cur.row > 0)
        --m_cur.row;
}

void Emulation::lineFeed()
{
    if (m_newLine && m_mode == Mode::Vt100)
        carriageReturn();
    index();
}

void Emulation::backspace()
{
    m_cur.pendingWrap = false;
    if (m_cur.col > 0)
        --m_cur.col;
    if (m_destructiveBs && (m_mode == Mode::Tty || m_mode == Mode::AnsiBbs))
        m_screen.clearCells(m_cur.row, m_cur.col, m_cur.col + 1, blank());
}

void Emulation::tab(int n)
{
    const int cols = m_screen.columns();
    while (n-- > 0) {
        int c = m_cur.col + 1;
        while (c < cols && !m_tabs[c])
            ++c;
        m_cur.col = std::min(c, cols - 1);
    }
}

void Emulation::moveTo(int row, int col)
{
    m_cur.row = std::clamp(row, 0, m_screen.rows() - 1);
    m_cur.col = std::clamp(col, 0, m_screen.columns() - 1);
    m_cur.pendingWrap = false;
}

void Emulation::cursorUp(int n)
{
    const int limit = m_cur.row >= m_top ? m_top : 0;
    moveTo(std::max(m_cur.row - n, limit), m_cur.col);
}

void Emulation::cursorDown(int n)
{
    const int limit = m_cur.row <= m_bottom ? m_bottom : m_screen.rows() - 1;
    moveTo(std::min(m_cur.row + n, limit), m_cur.col);
}

void Emulation::restoreCursor()
{
    m_cur = m_saved;
    m_cur.row = std::min(m_cur.row, m_screen.rows() - 1);
    m_cur.col = std::min(m_cur.col, m_screen.columns() - 1);
    rebuildCharMap();
}

void Emulation::enterVt52(bool on)
{
    m_parser.setVt52(on);
    m_vt52Graphics = false;
    rebuildCharMap();
}

void Emulation::execute(std::uint8_t c)
{
    switch (c) {
    case 0x07: ++m_bells; break;
    case 0x08: backspace(); break;
    case 0x09: tab(1); break;
    case 0x0A: case 0x0B: lineFeed(); break;
    case 0x0C:
        if (m_mode == Mode::Tty || m_mode == Mode::AnsiBbs) {
            m_screen.clearAll(blank(), false);
            moveTo(0, 0);
        } else {
            lineFeed();
        }
        break;
    case 0x0D: carriageReturn(); break;
    case 0x0E:
    case 0x0F:
        if (m_mode == Mode::Vt100) {
            m_cur.gl = c == 0x0E ? 1 : 0;
            rebuildCharMap();
        }
        break;
    default: break;
    }
}

void Emulation::eraseDisplay(int how)
{
    const int rows = m_screen.rows(), cols = m_screen.columns();
    m_cur.pendingWrap = false;
    switch (how) {
    case 0:
        m_screen.clearCells(m_cur.row, m_cur.col, cols, blank());
        for (int r = m_cur.row + 1; r < rows; ++r)
            m_screen.clearCells(r, 0, cols, blank());
        break;
    case 1:
        for (int r = 0; r < m_cur.row; ++r)
            m_screen.clearCells(r, 0, cols, blank());
        m_screen.clearCells(m_cur.row, 0, m_cur.col + 1, blank());
        break;
    case 2:
        for (int r = 0; r < rows; ++r) {
            m_screen.clearCells(r, 0, cols, blank());
            m_screen.lineFlags(r) = 0;
        }
        if (ansiBbs())  // the PC's ANSI driver homes the cursor
            moveTo(0, 0);
        break;
    default: break;
    }
}

void Emulation::eraseLine(int how)
{
    const int cols = m_screen.columns();
    m_cur.pendingWrap = false;
    switch (how) {
    case 0: m_screen.clearCells(m_cur.row, m_cur.col, cols, blank()); break;
    case 1: m_screen.clearCells(m_cur.row, 0, m_cur.col + 1, blank()); break;
    case 2: m_screen.clearCells(m_cur.row, 0, cols, blank()); break;
    default: break;
    }
}

void Emulation::sgr(const Sequence& s)
{
    static constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Attr& a = m_cur.attr;
    const int n = std::max(1, s.nParams);
    for (int i = 0; i < n; ++i) {
        const int p = s.raw(i);
        switch (p) {
        case 0: a = Attr{}; break;
        case 1: a.flags |= Bold; break;
        case 4: a.flags |= Underline; break;
        case 5: a.flags |= Blink; break;
        case 7: a.flags |= Reverse; break;
        case 8: a.flags |= Invisible; break;
        case 22: a.flags &= ~Bold; break;
        case 24: a.flags &= ~Underline; break;
        case 25: a.flags &= ~Blink; break;
        case 27: a.flags &= ~Reverse; break;
        case 28: a.flags &= ~Invisible; break;
        case 39: a.fg = kDefaultColor; break;
        case 49: a.bg = kDefaultColor; break;
        default:
            if (p >= 30 && p <= 37) a.fg = kAnsiToPc[p - 30];
            else if (p >= 40 && p <= 47) a.bg = kAnsiToPc[p - 40];
            else if (p >= 90 && p <= 97) a.fg = kAnsiToPc[p - 90] + 8;
            else if (p >= 100 && p <= 107) a.bg = kAnsiToPc[p - 100] + 8;
            break;
        }
    }
}

void Emulation::setModes(const Sequence& s, bool on)
{
    const int n = std::max(1, s.nParams);
    for (int i = 0; i < n; ++i) {
        const int p = s.raw(i);
        if (s.priv == '?') {
            switch (p) {
            case 1: m_cursorKeysApp = on; break;
            case 2:
                if (!on && m_mode == Mode::Vt100)
                    enterVt52(true);
                break;
            case 3:  // column mode: the width stays; the screen clears as on a VT100
                m_top = 0;
                m_bottom = m_screen.rows() - 1;
                for (int r = 0; r < m_screen.rows(); ++r) {
                    m_screen.clearCells(r, 0, m_screen.columns(), Attr{});
                    m_screen.lineFlags(r) = 0;
                }
                moveTo(0, 0);
                break;
            case 5:
                if (m_reverseScreen != on)
                    m_screen.markAllDirty();
                m_reverseScreen = on;
                break;
            case 6:
                m_cur.origin = on;
                moveTo(on ? m_top : 0, 0);
                break;
            case 7:
                m_autoWrap = on;
                if (!on)
                    m_cur.pendingWrap = false;
                break;
            case 25: m_cursorVisible = on; break;
            default: break;
            }
        } else if (s.priv == 0) {
            if (p == 20)
                m_newLine = on;
        }
    }
}

void Emulation::csiDispatch(const Sequence& s, std::uint8_t final)
{
    if (s.nInter != 0)
        return;
    const int rows = m_screen.rows(), cols = m_screen.columns();
    if (s.priv != 0 && final != 'h' && final != 'l')
        return;
    char buf[64];
    switch (final) {
    case 'A': cursorUp(s.param(0, 1)); break;
    case 'B': cursorDown(s.param(0, 1)); break;
    case 'C': moveTo(m_cur.row, m_cur.col + s.param(0, 1)); break;
    case 'D': moveTo(m_cur.row, m_cur.col - s.param(0, 1)); break;
    case 'E': cursorDown(s.param(0, 1)); m_cur.col = 0; break;
    case 'F': cursorUp(s.param(0, 1)); m_cur.col = 0; break;
    case 'G': moveTo(m_cur.row, s.param(0, 1) - 1); break;
    case 'd':
        if (m_cur.origin)
            moveTo(std::min(m_top + s.param(0, 1) - 1, m_bottom), m_cur.col);
        else
            moveTo(s.param(0, 1) - 1, m_cur.col);
        break;
    case 'H':
    case 'f':
        if (m_cur.origin)
            moveTo(std::min(m_top + s.param(0, 1) - 1, m_bottom), s.param(1, 1) - 1);
        else
            moveTo(s.param(0, 1) - 1, s.param(1, 1) - 1);
        break;
    case 'J': eraseDisplay(s.raw(0)); break;
    case 'K': eraseLine(s.raw(0)); break;
    case 'L':
        if (m_cur.row >= m_top && m_cur.row <= m_bottom) {
            m_screen.scrollDown(m_cur.row, m_bottom, s.param(0, 1), blank());
            m_cur.col = 0;
            m_cur.pendingWrap = false;
        }
        break;
    case 'M':
        if (m_cur.row >= m_top && m_cur.row <= m_bottom) {
            m_screen.scrollUp(m_cur.row, m_bottom, s.param(0, 1), blank());
            m_cur.col = 0;
            m_cur.pendingWrap = false;
        }
        break;
    case 'P':
        m_screen.deleteCells(m_cur.row, m_cur.col, s.param(0, 1), blank());
        m_cur.pendingWrap = false;
        break;
    case '@':
        m_screen.insertCells(m_cur.row, m_cur.col, s.param(0, 1), blank());
        m_cur.pendingWrap = false;
        break;
    case 'X':
        m_screen.clearCells(m_cur.row, m_cur.col, m_cur.col + s.param(0, 1), blank());
        m_cur.pendingWrap = false;
        break;
    case 'm': sgr(s); break;
    case 'r': {
        const int top = s.param(0, 1) - 1;
        const int bottom = std::min(s.param(1, rows), rows) - 1;
        if (top < bottom) {
            m_top = top;
            m_bottom = bottom;
            moveTo(m_cur.origin ? m_top : 0, 0);
        }
        break;
    }
    case 'h': setModes(s, true); break;
    case 'l': setModes(s, false); break;
    case 'n':
        if (s.raw(0) == 5) {
            reply("\x1b[0n");
        } else if (s.raw(0) == 6) {
            const int r = m_cur.origin ? m_cur.row - m_top + 1 : m_cur.row + 1;
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dR", r, m_cur.col + 1);
            reply(buf);
        }
        break;
    case 'c':
        if (s.raw(0) == 0)
            reply("\x1b[?1;2c");
        break;
    case 'x':
        if (s.raw(0) <= 1) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;1;1;112;112;1;0x", s.raw(0) + 2);
            reply(buf);
        }
        break;
    case 'g':
        if (s.raw(0) == 0)
            m_tabs[m_cur.col] = false;
        else if (s.raw(0) == 3)
            std::fill(m_tabs.begin(), m_tabs.end(), false);
        break;
    // ECMA-48 sequences of an ANSI terminal that curses programs on a
    // Unix host use with TERM=ansi.
    case 'b':  // REP: the last character shown, again
        if (ansiBbs() && m_lastChar != 0)
            for (int i = s.param(0, 1); i > 0; --i)
                putChar(m_lastChar);
        break;
    case 'S':  // SU
        if (ansiBbs())
            m_screen.scrollUp(m_top, m_bottom, s.param(0, 1), blank(), true);
        break;
    case 'T':  // SD
        if (ansiBbs() && s.nParams <= 1)
            m_screen.scrollDown(m_top, m_bottom, s.param(0, 1), blank());
        break;
    case 'Z':  // CBT: back to the n-th tab stop before the cursor
        if (ansiBbs()) {
            int c = m_cur.col;
            for (int i = s.param(0, 1); i > 0 && c > 0; --i) {
                --c;
                while (c > 0 && !m_tabs[c])
                    --c;
            }
            moveTo(m_cur.row, c);
        }
        break;
    case 's':
        m_scoRow = m_cur.row;
        m_scoCol = m_cur.col;
        break;
    case 'u': moveTo(m_scoRow, m_scoCol); break;
    default: break;
    }
    (void)cols;
}

void Emulation::escDispatch(const Sequence& s, std::uint8_t final)
{
    if (m_parser.vt52()) {
        switch (final) {
        case 'A': cursorUp(1); break;
        case 'B': cursorDown(1); break;
        case 'C': moveTo(m_cur.row, m_cur.col + 1); break;
        case 'D': moveTo(m_cur.row, m_cur.col - 1); break;
        case 'F': m_vt52Graphics = true; rebuildCharMap(); break;
        case 'G': m_vt52Graphics = false; rebuildCharMap(); break;
        case 'H': moveTo(0, 0); break;
        case 'I': reverseIndex(); break;
        case 'J': eraseDisplay(0); break;
        case 'K': eraseLine(0); break;
        case 'Z': reply("\x1b/Z"); break;
        case '=': m_keypadApp = true; break;
        case '>': m_keypadApp = false; break;
        case '<':
            if (m_mode == Mode::Vt100)
                enterVt52(false);
            break;
        default: break;
        }
        return;
    }
    if (s.nInter == 1) {
        const std::uint8_t in = s.inter[0];
        if (in == '#') {
            if (m_mode != Mode::Vt100)
                return;
            switch (final) {
            case '8':
                m_top = 0;
                m_bottom = m_screen.rows() - 1;
                m_cur.origin = false;
                for (int r = 0; r < m_screen.rows(); ++r) {
                    Cell* row = m_screen.row(r);
                    std::fill(row, row + m_screen.columns(), Cell{u'E', Attr{}});
                    m_screen.lineFlags(r) = 0;
                    m_screen.markDirty(r, 0, m_screen.columns());
                }
                moveTo(0, 0);
                break;
            case '3': m_screen.lineFlags(m_cur.row) = DoubleWidth | DoubleHeightTop; break;
            case '4': m_screen.lineFlags(m_cur.row) = DoubleWidth | DoubleHeightBottom; break;
            case '5': m_screen.lineFlags(m_cur.row) = 0; break;
            case '6': m_screen.lineFlags(m_cur.row) = DoubleWidth; break;
            default: break;
            }
        } else if (in == '(' || in == ')') {
            if (m_mode != Mode::Vt100)
                return;
            if (final == 'A' || final == 'B' || final == '0' || final == '1' || final == '2') {
                m_cur.g[in == ')' ? 1 : 0] = final == '1' ? 'B' : final;
                rebuildCharMap();
            }
        }
        return;
    }
    if (s.nInter != 0)
        return;
    switch (final) {
    case '7': saveCursor(); break;
    case '8': restoreCursor(); break;
    case 'D': index(); break;
    case 'E': carriageReturn(); index(); break;
    case 'M': reverseIndex(); break;
    case 'H': m_tabs[m_cur.col] = true; break;
    case 'c': reset(); break;
    case '=': m_keypadApp = true; break;
    case '>': m_keypadApp = false; break;
    case 'Z':
        if (m_mode == Mode::Vt100)
            reply("\x1b[?1;2c");
        break;
    default: break;
    }
}

void Emulation::vt52Address(int row, int column)
{
    // A row out of range leaves the cursor on its row; a column out of
    // range puts it in the last column.
    const int r = (row >= 0 && row < m_screen.rows()) ? row : m_cur.row;
    const int c = column >= 0 ? std::min(column, m_screen.columns() - 1) : m_cur.col;
    moveTo(r, c);
}

std::string Emulation::encodeKey(Key key) const
{
    const bool vt52 = m_parser.vt52();
    auto arrow = [&](char c) -> std::string {
        if (m_mode == Mode::Tty)
            return {};
        if (vt52)
            return std::string("\x1b") + c;
        if (m_mode == Mode::Vt100 && m_cursorKeysApp)
            return std::string("\x1bO") + c;
        return std::string("\x1b[") + c;
    };
    auto pf = [&](char c) -> std::string {
        if (vt52)
            return std::string("\x1b") + c;
        if (m_mode == Mode::Vt100)
            return std::string("\x1bO") + c;
        return {};
    };
    auto keypad = [&](char app, const char* plain) -> std::string {
        if (m_keypadApp && (vt52 || m_mode == Mode::Vt100))
            return std::string(vt52 ? "\x1b?" : "\x1bO") + app;
        return plain;
    };
    const char* enter = (m_newLine && m_mode == Mode::Vt100) ? "\r\n" : "\r";
    switch (key) {
    case Key::Up: return arrow('A');
    case Key::Down: return arrow('B');
    case Key::Right: return arrow('C');
    case Key::Left: return arrow('D');
    case Key::Home: return m_mode == Mode::AnsiBbs ? "\x1b[H" : "";
    case Key::End: return m_mode == Mode::AnsiBbs ? "\x1b[K" : "";
    case Key::Insert: return m_mode == Mode::AnsiBbs ? "\x1b[@" : "";
    case Key::Delete: return "\x7f";
    case Key::PageUp: case Key::PageDown: return {};
    case Key::F1: return pf('P');
    case Key::F2: return pf('Q');
    case Key::F3: return pf('R');
    case Key::F4: return pf('S');
    case Key::Enter: return enter;
    case Key::Backspace: return "\b";
    case Key::Tab: return "\t";
    case Key::Escape: return "\x1b";
    case Key::KpMinus: return keypad('m', "-");
    case Key::KpComma: return keypad('l', ",");
    case Key::KpPeriod: return keypad('n', ".");
    case Key::KpEnter: return keypad('M', enter);
    default:
        if (key >= Key::Kp0 && key <= Key::Kp9) {
            const int d = static_cast<int>(key) - static_cast<int>(Key::Kp0);
            const char plain[2] = {static_cast<char>('0' + d), 0};
            return keypad(static_cast<char>('p' + d), plain);
        }
        return {};
    }
}

}  // namespace vt
