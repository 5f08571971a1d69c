#pragma once
// CompuServe B Plus codec: packets (DLE B, sequence, type, body, ETX, check
// value), the quoting of control characters by a quoting set, the standard
// B checksum and the CRC-16 check, the "+" transport parameters and their
// negotiation, and a reader that splits the received bytes into packets and
// control sequences. No I/O.
#include <QByteArray>
#include <array>
#include <cstdint>

namespace BPlusCodec {

constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;
constexpr char DLE = 0x10;
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr char NAK = 0x15;
constexpr int kMaxBody = 1024;

// Standard B checksum: rotate left one bit, add the byte, add the carry back.
std::uint8_t checksumUpdate(std::uint8_t sum, std::uint8_t b);
// Xmodem CRC-16 (polynomial 0x1021); B Plus starts it at 0xFFFF.
std::uint16_t crcUpdate(std::uint16_t crc, std::uint8_t b);
std::uint16_t crc16(const char* data, qint64 n, std::uint16_t crc = 0xFFFF);

// Which of the characters 0x00-0x1F and 0x80-0x9F are sent quoted.
class QuoteSet {
public:
    // ETX ENQ DLE DC1 DC3 NAK: always quoted, whatever was agreed.
    static QuoteSet defaults();
    static QuoteSet all();
    // From the eight mask bytes Q1..Q8 (bit 7 of Q1 is 0x00, bit 0 of Q4 is 0x1F).
    static QuoteSet fromMask(const std::array<std::uint8_t, 8>& q);
    std::array<std::uint8_t, 8> mask() const;
    bool has(std::uint8_t c) const;
    void add(std::uint8_t c);
    QuoteSet operator|(const QuoteSet& o) const;
    bool operator==(const QuoteSet& o) const { return m_bits == o.m_bits; }

private:
    std::uint64_t m_bits = 0;  // bit i: 0x00+i for i < 32, 0x80+(i-32) above
};

// Appends c to out, quoted when the set says so.
void putQuoted(QByteArray& out, char c, const QuoteSet& q);

// One packet on the line: DLE B seq type body ETX check. seq is '0'..'9'.
QByteArray encodePacket(char seq, char type, const QByteArray& body, bool crc, const QuoteSet& q);
// The acknowledgement of a packet: DLE seq.
inline QByteArray ack(char seq) { return QByteArray(1, DLE) + seq; }
inline char nextSeq(char seq) { return seq >= '9' ? '0' : static_cast<char>(seq + 1); }

// The "+" packet body: WS WR BS CM DQ TL Q1..Q8 DR UR FI.
struct TransportParams {
    std::uint8_t ws = 0, wr = 0, bs = 4, cm = 0, dq = 1, tl = 0;
    std::array<std::uint8_t, 8> q{};
    std::uint8_t dr = 0, ur = 0, fi = 0;
    bool hasQuoteSet = true;

    QByteArray encode() const;
    // Parameters the other side leaves out count as 0.
    static TransportParams decode(const QByteArray& body);
    QuoteSet quoteSet() const;
};

// What one side uses once the exchange is done.
struct Agreed {
    int sendAhead = 0;      // packets we may send beyond the one waiting for its ACK
    int receiveAhead = 0;   // and the other side
    int blockSize = 512;    // largest N body
    bool crc = false;
    QuoteSet quote = QuoteSet::defaults();
    int dr = 0, ur = 0, fi = 0;
};
Agreed negotiate(const TransportParams& mine, const TransportParams& theirs);

// Splits received bytes into packets and control sequences.
class Reader {
public:
    enum class Event {
        None,
        Packet,       // a packet with a good check: seq(), type(), body()
        BadPacket,    // a packet that failed its check or was malformed
        Ack,          // DLE digit: seq()
        Wait,         // DLE ;
        Enq,          // ENQ
        Nak,          // NAK
        PlusPlus,     // DLE + + (the answer to ENQ in terminal mode)
        PanicAbort,   // four DLEs in a row
    };
    void setCrc(bool on) { m_crc = on; }
    bool crc() const { return m_crc; }
    Event feed(char c);
    char seq() const { return m_seq; }
    char type() const { return m_type; }
    const QByteArray& body() const { return m_body; }
    bool inPacket() const { return m_state != State::Idle && m_state != State::GotDle; }
    // The fewest bytes the packet under way still takes: the ETX and the
    // check value, and for a data ("N") packet with as long a body as
    // `dataBody` (the one before it, 0 when none came yet) the rest of that
    // body too. 1 outside a packet's body and check.
    int awaiting(int dataBody) const;
    void reset() { m_state = State::Idle; m_dles = 0; }

private:
    enum class State { Idle, GotDle, GotPlus, Seq, Type, Body, BodyDle, Check, CheckDle };
    Event endPacket();
    State m_state = State::Idle;
    bool m_crc = false;
    int m_dles = 0;
    char m_seq = '0';
    char m_type = 0;
    QByteArray m_body;
    QByteArray m_check;
};

}  // namespace BPlusCodec
