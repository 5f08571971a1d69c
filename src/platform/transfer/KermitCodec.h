#pragma once
// Kermit packet codec: packet framing (normal and extended-length packets),
// block checks 1, 2 and 3, the send-init parameter string and its
// negotiation, and the encoding of file data (control prefixing, 8th-bit
// prefixing, repeat counts). No I/O: bytes in, bytes out.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace KermitCodec {

constexpr char kMark = 0x01;       // SOH starts every packet
constexpr int kMaxShortData = 94;  // LEN field of a normal packet counts at most 94
constexpr int kMaxLong = 9024;     // the longest packet we accept

inline char tochar(int x) { return static_cast<char>(x + 32); }
inline int unchar(char c) { return (static_cast<unsigned char>(c) & 0x7F) - 32; }
inline char ctl(char c) { return static_cast<char>(static_cast<unsigned char>(c) ^ 64); }

// Block check of the given type (1, 2 or 3) over the bytes, as printable
// characters (1, 2 or 3 of them).
QByteArray blockCheck(int type, const char* data, int len);
// CRC-CCITT as Kermit uses it (reflected polynomial 0x8408, start value 0).
std::uint16_t crc16Kermit(const char* data, int len, std::uint16_t crc = 0);

struct Packet {
    char type = 0;
    int seq = 0;
    QByteArray data;  // the encoded data field, as it travels
};

// Builds one packet: mark, length (extended when the data does not fit a
// normal packet), sequence, type, data, block check, then the end-of-line
// character (none when eol is 0), preceded by npad pad characters.
QByteArray encodePacket(const Packet& p, int checkType, char eol = '\r', int npad = 0, char padc = 0);

// Collects packets from received bytes. A mark always starts a new packet
// (a mark cannot occur inside a well-formed packet), so a packet that was
// cut short is dropped when the next one begins.
class PacketReader {
public:
    enum class Result { None, Packet, BadPacket };
    // Block check type used to check the packets that follow (the send-init
    // exchange itself always uses type 1; an 'I' or 'S' packet and its
    // acknowledgement are always checked with type 1).
    void setCheckType(int t) { m_checkType = t; }
    int checkType() const { return m_checkType; }
    // With a 7-bit line the 8th bit of every received byte is parity: cleared.
    void setStripParity(bool on) { m_strip = on; }
    // Takes one byte; returns Packet when a packet with a good check was
    // completed (read it with packet()), BadPacket when a complete packet
    // failed its check or had a bad header.
    Result feed(char c);
    // Takes a run of bytes of the packet being collected, short of its last
    // byte (that one goes through feed()) and of a mark (with or without
    // bit 8). Returns how many it took (0 when not collecting or on a 7-bit
    // line); high tells whether one of them had bit 8 set.
    int collect(const char* p, int n, bool& high);
    const Packet& packet() const { return m_packet; }
    // Drops a partly collected packet.
    void reset() { m_state = State::Idle; m_buf.clear(); }
    bool inPacket() const { return m_state != State::Idle; }
    // Bytes still to come of the packet being collected, once its length
    // is known; 1 otherwise.
    int awaiting() const { return m_state == State::Collecting && m_need > 0 ? m_need - static_cast<int>(m_buf.size()) : 1; }

private:
    enum class State { Idle, Collecting };
    Result finish();
    State m_state = State::Idle;
    QByteArray m_buf;  // from the LEN field on
    int m_need = -1;   // total bytes of m_buf that make the packet, -1 unknown
    int m_checkType = 1;
    bool m_strip = false;
    Packet m_packet;
};

// Parameters exchanged in the S packet and its acknowledgement.
struct Params {
    int maxl = 94;          // longest normal packet the sender of these params can take
    int time = 7;           // seconds the other side should wait for us
    int npad = 0;
    char padc = 0;
    char eol = '\r';
    char qctl = '#';
    char qbin = 'Y';        // 'Y' will do it if asked, 'N' will not, or the prefix to use ('&')
    int chkt = 1;           // block check type wanted, 1..3
    char rept = '~';        // repeat prefix, ' ' for none
    bool longPackets = true;
    bool slidingWindows = false;
    bool attributes = true;
    int window = 1;
    int maxLong = 4096;     // longest extended packet we take (data + check)
    // The "what am I" field: this Kermit transfers in binary and, with
    // streaming, sends data packets without waiting for their
    // acknowledgements on a line it trusts (and takes them so).
    bool streaming = false;
    bool whatami = false;   // decoded: the other side sent the field
};

QByteArray encodeInit(const Params& p);
// Missing fields take the protocol defaults.
Params decodeInit(const QByteArray& data);

// What both sides use after the exchange. `mine` are our parameters, `theirs`
// the other side's. A receiver answers the block check the sender asks for,
// so it puts the sender's value into `mine` before it replies.
struct Session {
    int sendMax = 90;       // longest data field we may put in a packet to them
    bool longPackets = false;
    int checkType = 1;
    char qctl = '#';        // prefix the other side uses for us (what we send)
    char theirQctl = '#';   // prefix we must decode
    char qbin = 0;          // 8th-bit prefix in use, 0 for none
    char rept = 0;          // repeat prefix in use, 0 for none
    bool attributes = false;
    int window = 1;
    char eol = '\r';
    int npad = 0;
    char padc = 0;
    int theirTime = 7;      // timeout they asked us to use
    // Both sides stream: data packets go without acknowledgements (and
    // without a window); any transmission error ends the transfer.
    bool streaming = false;
    // On an 8-bit line only the control characters that can upset a link
    // (the packet mark, the end of line, flow control, Ctrl-C, the escape
    // characters of terminal servers and their 8th-bit twins, DEL, 0xFF)
    // are prefixed; the others travel as they are. Every Kermit receiver
    // counts the characters of a packet, so they arrive unchanged.
    bool cautious = false;
};
Session negotiate(const Params& mine, const Params& theirs);

// Encodes file bytes into a packet data field. Fills up to `max` encoded
// characters; returns how many input bytes it consumed.
int encodeData(const char* in, int len, int max, const Session& s, QByteArray& out);
// Decodes a data field back into bytes. Returns false when it is malformed.
bool decodeData(const QByteArray& field, const Session& s, QByteArray& out);

// The attribute packet data we send: size in bytes and in K, the date
// (local time, "yyyymmdd hh:mm:ss"), binary type.
QByteArray encodeAttributes(qint64 size, std::optional<qint64> mtimeSecs);
struct Attributes {
    qint64 size = -1;
    std::optional<qint64> mtimeSecs;  // seconds since 1970, from the local-time date
};
Attributes decodeAttributes(const QByteArray& data);

}  // namespace KermitCodec
