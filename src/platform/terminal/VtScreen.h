#pragma once
// Screen model of the terminal: cells of character and attribute for the
// visible rows, a ring of scroll-back rows, and the dirty ranges that the
// widget repaints. No I/O, no widgets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

enum CellFlag : std::uint8_t {
    Bold = 1, Underline = 2, Blink = 4, Reverse = 8, Invisible = 16,
};

// Colour numbers 0..15 (the terminal palette) or kDefaultColor, which
// stands for the control's ForeColor or BackColor.
constexpr std::uint8_t kDefaultColor = 0xFF;

struct Attr {
    std::uint8_t fg = kDefaultColor;
    std::uint8_t bg = kDefaultColor;
    std::uint8_t flags = 0;
    bool operator==(const Attr&) const = default;
};

struct Cell {
    char16_t ch = u' ';
    Attr attr;
    bool operator==(const Cell&) const = default;
};

// Line attributes (double width/height lines are shown at normal width).
enum LineFlag : std::uint8_t { DoubleWidth = 1, DoubleHeightTop = 2, DoubleHeightBottom = 4 };

class Screen {
public:
    Screen(int rows = 25, int columns = 80, int scrollback = 0);

    int rows() const { return m_rows; }
    int columns() const { return m_cols; }
    int scrollbackCapacity() const { return m_capacity - m_rows; }
    int historyCount() const { return m_hist; }
    // Rows ever moved into the scroll-back (a line's number stays with it).
    std::uint64_t linesScrolled() const { return m_scrolled; }

    // Visible row r (0-based), columns() cells.
    Cell* row(int r) { return &m_cells[ringIndex(m_hist + r) * m_cols]; }
    const Cell* row(int r) const { return &m_cells[ringIndex(m_hist + r) * m_cols]; }
    // Scroll-back row i, 0 the oldest kept.
    const Cell* historyRow(int i) const { return &m_cells[ringIndex(i) * m_cols]; }
    // Any kept row: negative numbers are scroll-back rows (-1 the newest).
    const Cell* anyRow(int r) const { return &m_cells[ringIndex(m_hist + r) * m_cols]; }
    std::uint8_t& lineFlags(int r) { return m_lineFlags[ringIndex(m_hist + r)]; }
    std::uint8_t lineFlags(int r) const { return m_lineFlags[ringIndex(m_hist + r)]; }

    // Scrolls rows top..bottom (inclusive) up by n; with toHistory, rows
    // leaving the top of the whole screen go to the scroll-back.
    void scrollUp(int top, int bottom, int n, Attr blank, bool toHistory = false);
    void scrollDown(int top, int bottom, int n, Attr blank);
    // Blanks columns c0..c1-1 of row r.
    void clearCells(int r, int c0, int c1, Attr blank);
    void insertCells(int r, int col, int n, Attr blank);
    void deleteCells(int r, int col, int n, Attr blank);
    // Empties the visible rows (and the scroll-back when history is true).
    void clearAll(Attr blank, bool history);

    // New size; the content keeps its top-left corner, rows that no longer
    // fit leave at the top into the scroll-back. keepRow is a visible row
    // that must stay visible; the function returns its new number.
    int resize(int rows, int columns, int scrollback, int keepRow);

    // Dirty ranges: columns lo..hi-1 of each visible row changed.
    void markDirty(int r, int c0, int c1)
    {
        auto& d = m_dirty[r];
        if (c0 < d.lo) d.lo = static_cast<std::uint16_t>(c0);
        if (c1 > d.hi) d.hi = static_cast<std::uint16_t>(c1);
    }
    void markAllDirty();
    struct Range { std::uint16_t lo = 0xFFFF; std::uint16_t hi = 0; };
    const std::vector<Range>& dirty() const { return m_dirty; }
    bool anyDirty() const;
    void clearDirty();

    // Bytes the model holds (cells, line flags, dirty ranges).
    std::size_t memoryBytes() const;

private:
    std::size_t ringIndex(int logical) const
    {
        return static_cast<std::size_t>((m_head + logical) % m_capacity);
    }
    void blankRow(std::size_t ringRow, Attr blank);

    int m_rows, m_cols, m_capacity;
    int m_head = 0;   // ring slot of the oldest kept row
    int m_hist = 0;   // scroll-back rows kept
    std::uint64_t m_scrolled = 0;
    std::vector<Cell> m_cells;
    std::vector<std::uint8_t> m_lineFlags;
    std::vector<Range> m_dirty;
};

}  // namespace vt

namespace vt {
// The characters of a row with the trailing blanks cut.
std::u16string rowText(const Cell* cells, int columns);
}  // namespace vt
