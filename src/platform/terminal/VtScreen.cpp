#include "VtScreen.h"

#include <algorithm>

namespace vt {

Screen::Screen(int rows, int columns, int scrollback)
    : m_rows(std::max(1, rows)), m_cols(std::max(1, columns)),
      m_capacity(m_rows + std::max(0, scrollback))
{
    m_cells.assign(static_cast<std::size_t>(m_capacity) * m_cols, Cell{});
    m_lineFlags.assign(m_capacity, 0);
    m_dirty.assign(m_rows, Range{});
    markAllDirty();
}

void Screen::blankRow(std::size_t ringRow, Attr blank)
{
    Cell* c = &m_cells[ringRow * m_cols];
    std::fill(c, c + m_cols, Cell{u' ', blank});
    m_lineFlags[ringRow] = 0;
}

void Screen::markAllDirty()
{
    for (auto& d : m_dirty) {
        d.lo = 0;
        d.hi = static_cast<std::uint16_t>(std::min(m_cols, 0xFFFF));
    }
}

bool Screen::anyDirty() const
{
    for (const auto& d : m_dirty)
        if (d.lo < d.hi)
            return true;
    return false;
}

void Screen::clearDirty()
{
    std::fill(m_dirty.begin(), m_dirty.end(), Range{});
}

void Screen::scrollUp(int top, int bottom, int n, Attr blank, bool toHistory)
{
    top = std::clamp(top, 0, m_rows - 1);
    bottom = std::clamp(bottom, top, m_rows - 1);
    n = std::clamp(n, 0, bottom - top + 1);
    if (n == 0)
        return;
    const bool wholeScreen = top == 0 && bottom == m_rows - 1;
    if (wholeScreen && (toHistory || m_capacity == m_rows)) {
        // Whole screen: the top rows become scroll-back (or, without a
        // scroll-back, drop off); the ring turns, nothing is copied.
        for (int i = 0; i < n; ++i) {
            if (m_hist < m_capacity - m_rows)
                ++m_hist;
            else
                m_head = (m_head + 1) % m_capacity;
            if (toHistory)
                ++m_scrolled;
            blankRow(ringIndex(m_hist + m_rows - 1), blank);
        }
    } else {
        if (toHistory && top == 0 && bottom == m_rows - 1)
            m_scrolled += n;
        for (int r = top; r + n <= bottom; ++r) {
            std::copy_n(row(r + n), m_cols, row(r));
            lineFlags(r) = lineFlags(r + n);
        }
        for (int r = bottom - n + 1; r <= bottom; ++r)
            blankRow(ringIndex(m_hist + r), blank);
    }
    for (int r = top; r <= bottom; ++r)
        markDirty(r, 0, m_cols);
}

void Screen::scrollDown(int top, int bottom, int n, Attr blank)
{
    top = std::clamp(top, 0, m_rows - 1);
    bottom = std::clamp(bottom, top, m_rows - 1);
    n = std::clamp(n, 0, bottom - top + 1);
    if (n == 0)
        return;
    for (int r = bottom; r - n >= top; --r) {
        std::copy_n(row(r - n), m_cols, row(r));
        lineFlags(r) = lineFlags(r - n);
    }
    for (int r = top; r < top + n; ++r)
        blankRow(ringIndex(m_hist + r), blank);
    for (int r = top; r <= bottom; ++r)
        markDirty(r, 0, m_cols);
}

void Screen::clearCells(int r, int c0, int c1, Attr blank)
{
    if (r < 0 || r >= m_rows)
        return;
    c0 = std::clamp(c0, 0, m_cols);
    c1 = std::clamp(c1, c0, m_cols);
    if (c0 == c1)
        return;
    std::fill(row(r) + c0, row(r) + c1, Cell{u' ', blank});
    markDirty(r, c0, c1);
}

void Screen::insertCells(int r, int col, int n, Attr blank)
{
    if (r < 0 || r >= m_rows || col < 0 || col >= m_cols)
        return;
    n = std::clamp(n, 0, m_cols - col);
    Cell* c = row(r);
    std::copy_backward(c + col, c + m_cols - n, c + m_cols);
    std::fill(c + col, c + col + n, Cell{u' ', blank});
    markDirty(r, col, m_cols);
}

void Screen::deleteCells(int r, int col, int n, Attr blank)
{
    if (r < 0 || r >= m_rows || col < 0 || col >= m_cols)
        return;
    n = std::clamp(n, 0, m_cols - col);
    Cell* c = row(r);
    std::copy(c + col + n, c + m_cols, c + col);
    std::fill(c + m_cols - n, c + m_cols, Cell{u' ', blank});
    markDirty(r, col, m_cols);
}

void Screen::clearAll(Attr blank, bool history)
{
    if (history) {
        m_head = 0;
        m_hist = 0;
    }
    for (int r = 0; r < m_rows; ++r)
        blankRow(ringIndex(m_hist + r), blank);
    markAllDirty();
}

int Screen::resize(int rows, int columns, int scrollback, int keepRow)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    scrollback = std::max(0, scrollback);
    if (rows == m_rows && columns == m_cols && scrollback == m_capacity - m_rows)
        return keepRow;
    keepRow = std::clamp(keepRow, 0, m_rows - 1);
    // Rows of the old screen that must leave at the top so that keepRow
    // and everything above it that fits stays visible.
    int shift = std::max(0, keepRow - (rows - 1));
    Screen next(rows, columns, scrollback);
    const int total = m_hist + m_rows;
    // Old logical rows 0..total-1; the new screen's first row is old row m_hist + shift.
    const int firstVisible = m_hist + shift;
    const int keepHist = std::min(firstVisible, scrollback);
    const int firstKept = firstVisible - keepHist;
    const int copyCols = std::min(columns, m_cols);
    next.m_hist = keepHist;
    for (int old = firstKept; old < total; ++old) {
        int nl = old - firstKept;  // new logical row
        if (nl >= keepHist + rows)
            break;
        const Cell* src = &m_cells[ringIndex(old) * m_cols];
        Cell* dst = &next.m_cells[next.ringIndex(nl) * columns];
        std::copy_n(src, copyCols, dst);
        next.m_lineFlags[next.ringIndex(nl)] = m_lineFlags[ringIndex(old)];
    }
    next.m_scrolled = m_scrolled + shift;
    *this = std::move(next);
    markAllDirty();
    return keepRow - shift;
}

std::size_t Screen::memoryBytes() const
{
    return sizeof(*this) + m_cells.capacity() * sizeof(Cell) + m_lineFlags.capacity()
        + m_dirty.capacity() * sizeof(Range);
}

}  // namespace vt

namespace vt {
std::u16string rowText(const Cell* cells, int columns)
{
    int end = columns;
    while (end > 0 && cells[end - 1].ch == u' ')
        --end;
    std::u16string s(static_cast<std::size_t>(end), u' ');
    for (int i = 0; i < end; ++i)
        s[i] = cells[i].ch;
    return s;
}
}  // namespace vt
