#include "BPlusCodec.h"

#include <algorithm>

namespace BPlusCodec {

std::uint8_t checksumUpdate(std::uint8_t sum, std::uint8_t b)
{
    unsigned s = static_cast<unsigned>(sum) << 1;
    if (s > 0xFF)
        s = (s & 0xFF) + 1;
    s += b;
    if (s > 0xFF)
        s = (s & 0xFF) + 1;
    return static_cast<std::uint8_t>(s);
}

std::uint16_t crcUpdate(std::uint16_t crc, std::uint8_t b)
{
    crc ^= static_cast<std::uint16_t>(b) << 8;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    return crc;
}

std::uint16_t crc16(const char* data, qint64 n, std::uint16_t crc)
{
    for (qint64 i = 0; i < n; ++i)
        crc = crcUpdate(crc, static_cast<std::uint8_t>(data[i]));
    return crc;
}

// ---- quoting ----

static int bitOf(std::uint8_t c)
{
    if (c < 0x20)
        return c;
    if (c >= 0x80 && c < 0xA0)
        return 32 + (c - 0x80);
    return -1;
}

QuoteSet QuoteSet::defaults()
{
    QuoteSet q;
    for (std::uint8_t c : {0x03, 0x05, 0x10, 0x11, 0x13, 0x15})
        q.add(c);
    return q;
}

QuoteSet QuoteSet::all()
{
    QuoteSet q;
    q.m_bits = ~std::uint64_t(0);
    return q;
}

QuoteSet QuoteSet::fromMask(const std::array<std::uint8_t, 8>& m)
{
    QuoteSet q;
    for (int i = 0; i < 64; ++i)
        if (m[i / 8] & (0x80 >> (i % 8)))
            q.m_bits |= std::uint64_t(1) << i;
    return q;
}

std::array<std::uint8_t, 8> QuoteSet::mask() const
{
    std::array<std::uint8_t, 8> m{};
    for (int i = 0; i < 64; ++i)
        if (m_bits & (std::uint64_t(1) << i))
            m[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return m;
}

bool QuoteSet::has(std::uint8_t c) const
{
    const int b = bitOf(c);
    return b >= 0 && (m_bits & (std::uint64_t(1) << b));
}

void QuoteSet::add(std::uint8_t c)
{
    const int b = bitOf(c);
    if (b >= 0)
        m_bits |= std::uint64_t(1) << b;
}

QuoteSet QuoteSet::operator|(const QuoteSet& o) const
{
    QuoteSet q;
    q.m_bits = m_bits | o.m_bits;
    return q;
}

void putQuoted(QByteArray& out, char c, const QuoteSet& q)
{
    const auto u = static_cast<std::uint8_t>(c);
    if (q.has(u)) {
        out += DLE;
        out += static_cast<char>(u < 0x20 ? u + 0x40 : (u & 0x1F) + 0x60);
    } else {
        out += c;
    }
}

QByteArray encodePacket(char seq, char type, const QByteArray& body, bool crc, const QuoteSet& q)
{
    // The characters that frame a packet are quoted whatever was agreed.
    const QuoteSet quote = q | QuoteSet::defaults();
    QByteArray out;
    out.reserve(body.size() + body.size() / 4 + 10);
    out += DLE;
    out += 'B';
    out += seq;
    out += type;
    std::uint8_t sum = 0;
    std::uint16_t c = 0xFFFF;
    auto account = [&](char b) {
        sum = checksumUpdate(sum, static_cast<std::uint8_t>(b));
        c = crcUpdate(c, static_cast<std::uint8_t>(b));
    };
    account(seq);
    account(type);
    for (char b : body) {
        putQuoted(out, b, quote);
        account(b);
    }
    out += ETX;
    account(ETX);
    if (crc) {
        putQuoted(out, static_cast<char>(c >> 8), quote);
        putQuoted(out, static_cast<char>(c & 0xFF), quote);
    } else {
        putQuoted(out, static_cast<char>(sum), quote);
    }
    return out;
}

// ---- transport parameters ----

QByteArray TransportParams::encode() const
{
    QByteArray b;
    for (std::uint8_t v : {ws, wr, bs, cm, dq, tl})
        b += static_cast<char>(v);
    for (std::uint8_t v : q)
        b += static_cast<char>(v);
    for (std::uint8_t v : {dr, ur, fi})
        b += static_cast<char>(v);
    return b;
}

TransportParams TransportParams::decode(const QByteArray& body)
{
    TransportParams p;
    auto at = [&](int i) -> std::uint8_t { return i < body.size() ? static_cast<std::uint8_t>(body[i]) : 0; };
    p.ws = at(0);
    p.wr = at(1);
    p.bs = at(2);
    p.cm = at(3);
    p.dq = at(4);
    p.tl = at(5);
    p.hasQuoteSet = body.size() >= 14;
    for (int i = 0; i < 8; ++i)
        p.q[i] = at(6 + i);
    p.dr = at(14);
    p.ur = at(15);
    p.fi = at(16);
    return p;
}

QuoteSet TransportParams::quoteSet() const
{
    if (hasQuoteSet)
        return QuoteSet::fromMask(q);
    // The older quoting levels.
    QuoteSet s = QuoteSet::defaults();
    switch (dq) {
    case 0:
        s.add(0x00);
        break;
    case 2:
        s.add(0x91);
        s.add(0x93);
        break;
    case 3:
        s = QuoteSet::all();
        break;
    default:
        break;
    }
    return s;
}

Agreed negotiate(const TransportParams& mine, const TransportParams& theirs)
{
    Agreed a;
    a.sendAhead = std::min(mine.ws, theirs.wr);
    a.receiveAhead = std::min(mine.wr, theirs.ws);
    const int bs = std::min(mine.bs ? mine.bs : 4, theirs.bs ? theirs.bs : 4);
    a.blockSize = std::clamp(bs, 1, 8) * 128;
    a.crc = std::min(mine.cm, theirs.cm) == 1;
    a.quote = mine.quoteSet() | theirs.quoteSet() | QuoteSet::defaults();
    a.dr = std::min(mine.dr, theirs.dr);
    a.ur = std::min(mine.ur, theirs.ur);
    a.fi = std::min(mine.fi, theirs.fi);
    return a;
}

// ---- reader ----

static char unquote(char c)
{
    const auto u = static_cast<std::uint8_t>(c);
    if (u >= 0x40 && u < 0x60)
        return static_cast<char>(u - 0x40);
    if (u >= 0x60 && u < 0x80)
        return static_cast<char>(u - 0x60 + 0x80);
    return c;
}

Reader::Event Reader::feed(char c)
{
    switch (m_state) {
    case State::Idle:
        if (c == DLE) {
            m_state = State::GotDle;
            m_dles = 1;
        } else if (c == ENQ) {
            return Event::Enq;
        } else if (c == NAK) {
            return Event::Nak;
        }
        return Event::None;  // flow control and anything else between packets
    case State::GotDle:
        if (c == DLE) {
            if (++m_dles >= 4) {
                m_state = State::Idle;
                m_dles = 0;
                return Event::PanicAbort;
            }
            return Event::None;
        }
        m_dles = 0;
        if (c == 'B') {
            m_state = State::Seq;
            return Event::None;
        }
        m_state = State::Idle;
        if (c >= '0' && c <= '9') {
            m_seq = c;
            return Event::Ack;
        }
        if (c == ';')
            return Event::Wait;
        if (c == '+') {
            m_state = State::GotPlus;
            return Event::None;
        }
        if (c == ENQ)
            return Event::Enq;
        if (c == NAK)
            return Event::Nak;
        return Event::None;
    case State::GotPlus:
        m_state = State::Idle;
        if (c == '+')
            return Event::PlusPlus;
        if (c == DLE) {
            m_state = State::GotDle;
            m_dles = 1;
        }
        return Event::None;
    case State::Seq:
        if (c < '0' || c > '9') {
            m_state = State::Idle;
            if (c == DLE) {
                m_state = State::GotDle;
                m_dles = 1;
            }
            return Event::BadPacket;
        }
        m_seq = c;
        m_state = State::Type;
        return Event::None;
    case State::Type:
        if (c == DLE || c == ETX || c == ENQ || c == NAK) {
            m_state = State::Idle;
            return Event::BadPacket;
        }
        m_type = c;
        m_body.clear();
        m_check.clear();
        m_state = State::Body;
        return Event::None;
    case State::Body:
        if (c == DLE) {
            m_state = State::BodyDle;
        } else if (c == ETX) {
            m_state = State::Check;
        } else if (c == ENQ || c == NAK) {
            // Never sent raw inside a packet: the other side gave up on it.
            m_state = State::Idle;
            return c == ENQ ? Event::Enq : Event::Nak;
        } else {
            m_body += c;
        }
        if (m_body.size() > kMaxBody + 16) {
            m_state = State::Idle;
            return Event::BadPacket;
        }
        return Event::None;
    case State::BodyDle:
        if (c == DLE || c == ENQ || c == NAK || c == ETX) {
            m_state = State::Idle;
            return Event::BadPacket;
        }
        m_body += unquote(c);
        m_state = State::Body;
        return Event::None;
    case State::Check:
        if (c == DLE) {
            m_state = State::CheckDle;
            return Event::None;
        }
        m_check += c;
        break;
    case State::CheckDle:
        m_check += unquote(c);
        m_state = State::Check;
        break;
    }
    if (m_check.size() >= (m_crc ? 2 : 1))
        return endPacket();
    return Event::None;
}

int Reader::awaiting(int dataBody) const
{
    const int check = m_crc ? 2 : 1;
    switch (m_state) {
    case State::Body:
    case State::BodyDle: {
        // After a DLE the quoted character is still to come.
        const int least = m_state == State::BodyDle ? 1 : 0;
        const int body = m_type == 'N' ? std::max(least, dataBody - static_cast<int>(m_body.size())) : least;
        return body + 1 + check;
    }
    case State::Check:
        return std::max(1, check - static_cast<int>(m_check.size()));
    default:
        return 1;
    }
}

Reader::Event Reader::endPacket()
{
    m_state = State::Idle;
    std::uint8_t sum = 0;
    std::uint16_t crc = 0xFFFF;
    auto account = [&](char b) {
        sum = checksumUpdate(sum, static_cast<std::uint8_t>(b));
        crc = crcUpdate(crc, static_cast<std::uint8_t>(b));
    };
    account(m_seq);
    account(m_type);
    for (char b : m_body)
        account(b);
    account(ETX);
    bool good;
    if (m_crc) {
        crc = crcUpdate(crc, static_cast<std::uint8_t>(m_check[0]));
        crc = crcUpdate(crc, static_cast<std::uint8_t>(m_check[1]));
        good = crc == 0;
    } else {
        good = static_cast<std::uint8_t>(m_check[0]) == sum;
    }
    return good ? Event::Packet : Event::BadPacket;
}

}  // namespace BPlusCodec
