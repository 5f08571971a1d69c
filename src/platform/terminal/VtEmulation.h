#pragma once
// Emulation state of the terminal: acts on the parser's actions (cursor,
// modes, character sets, scrolling region, attributes) on a screen model,
// collects the replies to send back to the host, and turns keys into the
// bytes the emulation sends. Bytes in, replies out; no I/O, no widgets.
// The whole state is a value: copying an Emulation copies the terminal.
#include "VtParser.h"
#include "VtScreen.h"

#include <string>
#include <string_view>
#include <vector>

namespace vt {

enum class Mode : std::uint8_t { Tty = 1, AnsiBbs = 2, Vt52 = 3, Vt100 = 4 };

// Keys without a character of their own.
enum class Key : std::uint8_t {
    Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
    F1, F2, F3, F4, Enter, Backspace, Tab, Escape,
    Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9, KpMinus, KpComma, KpPeriod, KpEnter,
};

class Emulation : private ParserHandler {
public:
    Emulation(int rows = 25, int columns = 80, int scrollback = 0, Mode mode = Mode::Tty);
    Emulation(const Emulation&) = default;
    Emulation& operator=(const Emulation&) = default;

    Mode mode() const { return m_mode; }
    // Changes the emulation; the screen keeps its text, modes start afresh.
    void setMode(Mode mode);

    // Received bytes through the emulation.
    void feed(const std::uint8_t* bytes, std::size_t n);
    void feed(std::string_view s) { feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    // Characters written as they stand: CR LF (or a lone LF) starts a new
    // row, every other character is shown (used to put a text back).
    void writeText(std::u16string_view text);

    // Replies for the host (device status, identification) since the last call.
    std::string takeReplies();
    // Bells since the last call.
    int takeBells();

    const Screen& screen() const { return m_screen; }
    Screen& screen() { return m_screen; }
    int cursorRow() const { return m_cur.row; }
    int cursorColumn() const { return m_cur.col; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool reverseScreen() const { return m_reverseScreen; }
    bool newLineMode() const { return m_newLine; }
    bool vt52Active() const { return m_parser.vt52(); }
    const Attr& attr() const { return m_cur.attr; }

    // Destructive backspace (TTY and ANSI-BBS): BS also blanks the cell.
    void setDestructiveBackspace(bool on) { m_destructiveBs = on; }
    bool destructiveBackspace() const { return m_destructiveBs; }

    void resize(int rows, int columns, int scrollback);
    // Clears screen and scroll-back, cursor home; modes stay.
    void clear();
    // Full reset (RIS): modes, margins, tabs, character sets, attributes, screen.
    void reset();

    // Bytes that a key sends in the present modes (empty: the key sends nothing).
    std::string encodeKey(Key key) const;

private:
    struct Cursor {
        int row = 0, col = 0;
        bool pendingWrap = false;
        Attr attr;
        std::uint8_t g[2] = {'B', 'B'};
        std::uint8_t gl = 0;
        bool origin = false;
    };

    void print(const std::uint8_t* bytes, std::size_t n) override;
    void execute(std::uint8_t c) override;
    void escDispatch(const Sequence& s, std::uint8_t final) override;
    void csiDispatch(const Sequence& s, std::uint8_t final) override;
    void vt52Address(int row, int column) override;

    void feedTty(const std::uint8_t* p, std::size_t n);
    void putChar(char16_t ch);
    void rebuildCharMap();
    void resetModes();
    void resetTabs();
    void lineFeed();
    void index();
    void reverseIndex();
    void carriageReturn() { m_cur.col = 0; m_cur.pendingWrap = false; }
    void backspace();
    void tab(int n);
    void moveTo(int row, int col);   // absolute, clamped
    void cursorUp(int n);
    void cursorDown(int n);
    Attr blank() const { return Attr{kDefaultColor, m_cur.attr.bg, 0}; }
    void eraseDisplay(int how);
    void eraseLine(int how);
    void sgr(const Sequence& s);
    void setModes(const Sequence& s, bool on);
    void saveCursor() { m_saved = m_cur; }
    void restoreCursor();
    void reply(std::string_view s) { if (m_replies.size() < 4096) m_replies.append(s); }
    void enterVt52(bool on);
    bool ansiBbs() const { return m_mode == Mode::AnsiBbs; }

    Mode m_mode;
    Parser m_parser;
    Screen m_screen;
    Cursor m_cur;
    Cursor m_saved;
    int m_scoRow = 0, m_scoCol = 0;  // ESC[s / ESC[u
    int m_top = 0, m_bottom = 0;     // scrolling region
    bool m_autoWrap = true;
    bool m_cursorKeysApp = false;
    bool m_keypadApp = false;
    bool m_newLine = false;
    bool m_reverseScreen = false;
    bool m_cursorVisible = true;
    bool m_vt52Graphics = false;
    bool m_destructiveBs = false;
    std::vector<bool> m_tabs;
    char16_t m_map[256];
    std::string m_replies;
    int m_bells = 0;
    char16_t m_lastChar = 0;  // last character shown, for REP
};

// Name of an emulation as the tools spell it ("tty", "ansi", "vt52", "vt100").
bool modeFromName(std::string_view name, Mode* mode);

}  // namespace vt
