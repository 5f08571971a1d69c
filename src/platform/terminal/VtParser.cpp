#include "VtParser.h"

namespace vt {

void Parser::clear()
{
    m_seq.priv = 0;
    m_seq.nInter = 0;
    m_seq.nParams = 0;
    m_overflow = false;
}

void Parser::paramDigit(std::uint8_t b)
{
    if (m_seq.nParams == 0) {
        m_seq.nParams = 1;
        m_seq.params[0] = 0;
    }
    if (m_seq.nParams > Sequence::kMaxParams)
        return;
    std::uint32_t v = m_seq.params[m_seq.nParams - 1] * 10u + (b - '0');
    m_seq.params[m_seq.nParams - 1] = static_cast<std::uint16_t>(v > 65535u ? 65535u : v);
}

void Parser::paramSeparator()
{
    if (m_seq.nParams == 0) {
        m_seq.nParams = 1;
        m_seq.params[0] = 0;
    }
    if (m_seq.nParams <= Sequence::kMaxParams) {
        // Parameters past the last slot are counted but not kept.
        if (m_seq.nParams < Sequence::kMaxParams)
            m_seq.params[m_seq.nParams] = 0;
        ++m_seq.nParams;
    }
}

void Parser::collect(std::uint8_t b)
{
    if (m_seq.nInter < Sequence::kMaxIntermediates)
        m_seq.inter[m_seq.nInter++] = b;
    else
        m_overflow = true;
}

void Parser::feed(ParserHandler& h, const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (m_state == State::Ground) {
            // Runs of printable bytes go out in one piece.
            std::size_t j = i;
            while (j < n && (p[j] >= 0x20) && p[j] != 0x7F)
                ++j;
            if (j > i) {
                h.print(p + i, j - i);
                i = j;
                continue;
            }
        }
        byte(h, p[i]);
        ++i;
    }
}

void Parser::byte(ParserHandler& h, std::uint8_t b)
{
    // Controls that act in every state but the strings.
    if (m_state != State::OscString && m_state != State::IgnoreString) {
        if (b == 0x1B) {
            clear();
            m_state = State::Escape;
            return;
        }
        if (b == 0x18 || b == 0x1A) {  // CAN, SUB cancel a sequence
            m_state = State::Ground;
            return;
        }
        if (b < 0x20) {
            h.execute(b);
            return;
        }
        if (b == 0x7F)
            return;
        if (b >= 0x80 && m_state != State::Ground && m_state != State::Vt52Row
            && m_state != State::Vt52Column) {
            // An 8-bit byte inside a sequence ends it; the byte is text.
            m_state = State::Ground;
            h.print(&b, 1);
            return;
        }
    }

    switch (m_state) {
    case State::Ground:
        h.print(&b, 1);
        return;
    case State::Escape:
        if (m_vt52) {
            if (b == 'Y') {
                m_state = State::Vt52Row;
                return;
            }
            m_state = State::Ground;
            h.escDispatch(m_seq, b);
            return;
        }
        if (b >= 0x20 && b <= 0x2F) {
            collect(b);
            m_state = State::EscapeIntermediate;
            return;
        }
        switch (b) {
        case '[': m_state = State::CsiEntry; return;
        case ']': m_state = State::OscString; m_stringEsc = false; return;
        case 'P': case 'X': case '^': case '_':
            m_state = State::IgnoreString;
            m_stringEsc = false;
            return;
        default:
            m_state = State::Ground;
            h.escDispatch(m_seq, b);
            return;
        }
    case State::EscapeIntermediate:
        if (b >= 0x20 && b <= 0x2F) {
            collect(b);
            return;
        }
        m_state = State::Ground;
        if (!m_overflow)
            h.escDispatch(m_seq, b);
        return;
    case State::CsiEntry:
        if (b >= 0x3C && b <= 0x3F) {
            m_seq.priv = b;
            m_state = State::CsiParam;
            return;
        }
        [[fallthrough]];
    case State::CsiParam:
        if (b >= '0' && b <= '9') {
            paramDigit(b);
            m_state = State::CsiParam;
            return;
        }
        if (b == ';') {
            paramSeparator();
            m_state = State::CsiParam;
            return;
        }
        if (b == ':' || (b >= 0x3C && b <= 0x3F)) {
            m_state = State::CsiIgnore;
            return;
        }
        if (b >= 0x20 && b <= 0x2F) {
            collect(b);
            m_state = State::CsiIntermediate;
            return;
        }
        m_state = State::Ground;
        if (m_seq.nParams > Sequence::kMaxParams)
            m_seq.nParams = Sequence::kMaxParams;
        h.csiDispatch(m_seq, b);
        return;
    case State::CsiIntermediate:
        if (b >= 0x20 && b <= 0x2F) {
            collect(b);
            return;
        }
        if (b >= 0x30 && b <= 0x3F) {
            m_state = State::CsiIgnore;
            return;
        }
        m_state = State::Ground;
        if (!m_overflow) {
            if (m_seq.nParams > Sequence::kMaxParams)
                m_seq.nParams = Sequence::kMaxParams;
            h.csiDispatch(m_seq, b);
        }
        return;
    case State::CsiIgnore:
        if (b >= 0x40 && b <= 0x7E)
            m_state = State::Ground;
        return;
    case State::OscString:
    case State::IgnoreString:
        // The text of strings is not kept. BEL ends an OSC; ST (ESC \)
        // ends every string; CAN and SUB cancel it.
        if (b == 0x18 || b == 0x1A || (b == 0x07 && m_state == State::OscString)) {
            m_state = State::Ground;
            return;
        }
        if (m_stringEsc) {
            m_stringEsc = false;
            if (b == '\\') {
                m_state = State::Ground;
                return;
            }
            // Another sequence starts: the string is over.
            clear();
            m_state = State::Escape;
            byte(h, b);
            return;
        }
        if (b == 0x1B)
            m_stringEsc = true;
        return;
    case State::Vt52Row:
        m_vt52Row = b - 0x20;
        m_state = State::Vt52Column;
        return;
    case State::Vt52Column:
        m_state = State::Ground;
        h.vt52Address(m_vt52Row, b - 0x20);
        return;
    }
}

}  // namespace vt
