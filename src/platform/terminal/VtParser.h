#pragma once
// Byte parser of the terminal: a state machine in the manner of the DEC
// ANSI parser (ground, escape, CSI entry/param/intermediate/ignore, OSC and
// other strings), plus the VT-52 mode with its ESC Y row column sequence.
// It only splits the byte stream into actions; it keeps no screen state,
// does no I/O and allocates nothing, so hostile input costs bounded memory.
#include <cstddef>
#include <cstdint>

namespace vt {

// A collected escape or control sequence.
struct Sequence {
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxIntermediates = 2;
    std::uint8_t priv = 0;                        // private marker '<' '=' '>' '?' or 0
    std::uint8_t inter[kMaxIntermediates] = {0, 0};
    int nInter = 0;
    std::uint16_t params[kMaxParams] = {};        // each capped at 65535
    int nParams = 0;                              // 0 when none were given
    // Parameter i, or def when it is missing or 0.
    int param(int i, int def) const
    {
        if (i >= nParams || params[i] == 0)
            return def;
        return params[i];
    }
    // Parameter i as given (0 when missing).
    int raw(int i) const { return i < nParams ? params[i] : 0; }
};

class ParserHandler {
public:
    virtual ~ParserHandler() = default;
    // A run of printable bytes (0x20..0x7E and 0x80..0xFF).
    virtual void print(const std::uint8_t* bytes, std::size_t n) = 0;
    // A C0 control (0x00..0x1F other than ESC, CAN and SUB).
    virtual void execute(std::uint8_t c) = 0;
    virtual void escDispatch(const Sequence& s, std::uint8_t final) = 0;
    virtual void csiDispatch(const Sequence& s, std::uint8_t final) = 0;
    // VT-52 direct cursor address ESC Y: 0-based row and column as sent.
    virtual void vt52Address(int row, int column) = 0;
};

class Parser {
public:
    enum class State : std::uint8_t {
        Ground, Escape, EscapeIntermediate, CsiEntry, CsiParam, CsiIntermediate, CsiIgnore,
        OscString, IgnoreString, Vt52Row, Vt52Column,
    };

    // VT-52 mode: ESC and one final byte, ESC Y row column; no CSI.
    void setVt52(bool on) { m_vt52 = on; }
    bool vt52() const { return m_vt52; }
    // Back to the ground state (a sequence half received is dropped).
    void reset() { m_state = State::Ground; }
    State state() const { return m_state; }

    void feed(ParserHandler& h, const std::uint8_t* bytes, std::size_t n);

private:
    void clear();
    void byte(ParserHandler& h, std::uint8_t b);
    void paramDigit(std::uint8_t b);
    void paramSeparator();
    void collect(std::uint8_t b);

    State m_state = State::Ground;
    bool m_vt52 = false;
    bool m_overflow = false;   // too many intermediates: the sequence is not dispatched
    bool m_stringEsc = false;  // ESC seen inside a string
    int m_vt52Row = 0;
    Sequence m_seq;
};

}  // namespace vt
