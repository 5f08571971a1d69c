// Zmodem, both directions.
//
// Frames: hex headers (ZPAD ZPAD ZDLE "B", CRC-16), binary headers with
// CRC-16 ("A") or CRC-32 ("C"), data subpackets ended by ZDLE and ZCRCE /
// ZCRCG / ZCRCQ / ZCRCW with the check sum of the header that led them.
// Control characters that a line might eat (DLE, XON, XOFF, ZDLE, with and
// without the top bit) are escaped as ZDLE, c ^ 0x40; with ESCCTL from the
// receiver every control character is.
//
// Receive: ZRINIT, then per file ZFILE (name, size, octal date) and the
// "Preparing File" hand-over; ZRPOS 0, or the existing length on resume
// (crash recovery), or ZSKIP; ZDATA at our position; after a bad subpacket
// ZRPOS with the good position and everything dropped until the next
// header; ZEOF at our position ends the file; ZFIN ends the session.
// Send: ZRQINIT, the receiver's ZRINIT, ZFILE, data from the ZRPOS position
// streamed in ZCRCG subpackets while the line's queue is short, ZEOF; a
// ZRPOS during the stream restarts from that position; ZSKIP skips the file.
#include "Crc.h"
#include "XferProtocols.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Xfer {
namespace {

constexpr unsigned char ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr unsigned char ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm';
enum FrameType : unsigned char {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF,
    ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};
constexpr unsigned char CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20, ESCCTL = 0x40;
constexpr unsigned char ZCBIN = 1;
constexpr unsigned char kCommandRefused = 1;   // ZCOMPL status: the command was not run
constexpr int kSubpacket = 1024;
constexpr qint64 kTimeoutMs = 10000;
constexpr qint64 kRetryAfterErrorMs = 2000;
constexpr int kRetries = 10;
constexpr int kMaxErrors = 50;

// Eight bytes a step: kOnes * v is v in every byte; ByteIs(w, v) is non-zero
// when a byte of w (each below 0x80) equals v.
constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
constexpr std::uint64_t ByteIs(std::uint64_t w, unsigned char v)
{
    const std::uint64_t x = w ^ (kOnes * v);
    return (x - kOnes) & ~x & kHighs;
}

using Hdr = std::array<unsigned char, 4>;

Hdr posHdr(qint64 pos)
{
    const auto p = static_cast<quint32>(pos);
    return {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
            static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
}
qint64 hdrPos(const Hdr& h) { return h[0] | h[1] << 8 | h[2] << 16 | static_cast<qint64>(h[3]) << 24; }

// The byte-level reader and writer both directions share.
class ZBase : public Engine {
public:
    using Engine::Engine;

    // Both sides give up the same way: drop the open file, send the abort
    // sequence, end as aborted.
    void cancel(qint64 now) override
    {
        (void)now;
        if (finished())
            return;
        closeFile(false);
        sendAbort();
        finish(false, Aborted, QStringLiteral("Cancelled"));
    }

    void feed(const char* p, qint64 n, qint64 now) override
    {
        m_lastRx = now;
        for (qint64 i = 0; i < n && !finished(); ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c == ZDLE) {
                if (++m_cans >= 5) {
                    peerCancelled();
                    return;
                }
            } else {
                m_cans = 0;
            }
            if (m_hexTail > 0) {
                // CR LF (and XON) that end a hex header come before its data.
                --m_hexTail;
                const unsigned char low = c & 0x7f;
                if (low == '\r' || low == '\n')
                    continue;
                m_hexTail = 0;
            }
            if (m_rx == Rx::Data && !m_esc && plain(c)) {
                // Fast path: a run of plain bytes of a data subpacket.
                const qint64 j = plainRun(p, i + 1, n);
                m_data.append(p + i, j - i);
                i = j - 1;
                if (m_data.size() > kSubpacket * 8 + 8)
                    badData(now, QStringLiteral("Subpacket too long"));
                continue;
            }
            byte(c, now);
        }
    }

protected:
    enum class Rx { Hunt, Pad, Format, Hex, Bin, Data, Crc };

    // A byte that stands for itself in a data subpacket (not ZDLE, not
    // XON or XOFF, which the line may insert).
    static bool plain(unsigned char c)
    {
        const unsigned char low = c & 0x7f;
        return c != ZDLE && low != 0x11 && low != 0x13;
    }
    // The end of the run of plain bytes from i: eight bytes are looked at a
    // step (is one of them, without its top bit, ZDLE, XON or XOFF?). A
    // ZDLE with the top bit set (0x98) stops the step too and is then found
    // plain, which it is.
    static qint64 plainRun(const char* p, qint64 i, qint64 n)
    {
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            w &= ~kHighs;
            if (ByteIs(w, ZDLE) | ByteIs(w, 0x11) | ByteIs(w, 0x13))
                break;
            i += 8;
        }
        while (i < n && plain(static_cast<unsigned char>(p[i])))
            ++i;
        return i;
    }

    virtual void gotHeader(unsigned char type, const Hdr& h, qint64 now) = 0;
    virtual void gotData(const QByteArray& data, unsigned char end, qint64 now) = 0;
    virtual void badHeader(qint64 now) { (void)now; }
    virtual void badData(qint64 now, const QString& why) = 0;
    virtual void peerCancelled() = 0;

    void expectData() { m_rx = Rx::Data; m_data.clear(); m_esc = false; }
    // Inside a data subpacket, and how much of it arrived.
    bool inSubpacket() const { return m_rx == Rx::Data; }
    qint64 subpacketSize() const { return m_data.size(); }
    void hunt() { m_rx = Rx::Hunt; m_esc = false; }
    bool inData() const { return m_rx == Rx::Data || m_rx == Rx::Crc; }

    // ------------------------------------------------------------ writing
    void setEscapeAll(bool all)
    {
        m_escapeAll = all;
        for (int c = 0; c < 256; ++c) {
            const int low = c & 0x7f;
            m_escape[c] = low == 0x10 || low == 0x11 || low == 0x13 || low == ZDLE || (all && low < 0x20);
        }
    }
    // The end of the run of bytes from i that go as they are: eight bytes
    // a step (is one of them, without its top bit, DLE, XON, XOFF or ZDLE,
    // or with ESCCTL any control character?), the rest one at a time.
    qint64 unescapedRun(const unsigned char* d, qint64 i, qint64 n) const
    {
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, d + i, 8);
            w &= ~kHighs;
            // Low bytes below 0x20 have bits 5 and 6 clear.
            const std::uint64_t special = m_escapeAll ? ByteIs(w & (kOnes * 0x60), 0)
                                                      : ByteIs(w, 0x10) | ByteIs(w, 0x11) | ByteIs(w, 0x13)
                                                            | ByteIs(w, ZDLE);
            if (special)
                break;
            i += 8;
        }
        while (i < n && !m_escape[d[i]])
            ++i;
        return i;
    }
    // One byte, escaped if it must be, at w; returns the place after it.
    char* putAt(char* w, unsigned char c) const
    {
        if (m_escape[c]) {
            *w++ = static_cast<char>(ZDLE);
            *w++ = static_cast<char>(c ^ 0x40);
        } else {
            *w++ = static_cast<char>(c);
        }
        return w;
    }
    void put(unsigned char c)
    {
        char b[2];
        m_tx.append(b, putAt(b, c) - b);
    }
    void flushTx()
    {
        out(m_tx.constData(), m_tx.size());
        m_tx.resize(0);   // keeps its room for the next frame
    }
    void sendHex(unsigned char type, const Hdr& h)
    {
        static const char hex[] = "0123456789abcdef";
        unsigned char raw[7] = {type, h[0], h[1], h[2], h[3], 0, 0};
        const std::uint16_t crc = crc16(raw, 5);
        raw[5] = static_cast<unsigned char>(crc >> 8);
        raw[6] = static_cast<unsigned char>(crc);
        m_tx.append("**\x18" "B");
        for (unsigned char b : raw) {
            m_tx.append(hex[b >> 4]);
            m_tx.append(hex[b & 15]);
        }
        m_tx.append("\r\x8a");
        if (type != ZFIN && type != ZACK)
            m_tx.append('\x11');
        flushTx();
    }
    void sendBin(unsigned char type, const Hdr& h, bool crc32)
    {
        m_txCrc32 = crc32;
        const unsigned char raw[5] = {type, h[0], h[1], h[2], h[3]};
        m_tx.append('*');
        m_tx.append(static_cast<char>(ZDLE));
        m_tx.append(crc32 ? 'C' : 'A');
        for (unsigned char b : raw)
            put(b);
        if (crc32) {
            const std::uint32_t crc = Xfer::crc32(raw, 5);
            for (int i = 0; i < 4; ++i)
                put(static_cast<unsigned char>(crc >> (8 * i)));
        } else {
            const std::uint16_t crc = crc16(raw, 5);
            put(static_cast<unsigned char>(crc >> 8));
            put(static_cast<unsigned char>(crc));
        }
        flushTx();
    }
    // A data subpacket with the check sum of the last binary header sent.
    // It is written in place: room for every byte escaped, cut to what
    // was used.
    void sendData(const char* p, qint64 n, unsigned char end)
    {
        const auto* d = reinterpret_cast<const unsigned char*>(p);
        const qint64 start = m_tx.size();
        m_tx.resize(start + 2 * n + 16);
        char* w = m_tx.data() + start;
        // Runs of bytes that need no escape go in one piece.
        qint64 i = 0;
        while (i < n) {
            const qint64 j = unescapedRun(d, i, n);
            std::memcpy(w, p + i, j - i);
            w += j - i;
            i = j;
            if (i < n)
                w = putAt(w, d[i++]);
        }
        *w++ = static_cast<char>(ZDLE);
        *w++ = static_cast<char>(end);
        if (m_txCrc32) {
            std::uint32_t s = crc32Update(0xFFFFFFFFu, d, n);
            s = ~crc32Byte(s, end);
            for (int k = 0; k < 4; ++k)
                w = putAt(w, static_cast<unsigned char>(s >> (8 * k)));
        } else {
            const std::uint16_t crc = crc16Byte(crc16(d, n), end);
            w = putAt(w, static_cast<unsigned char>(crc >> 8));
            w = putAt(w, static_cast<unsigned char>(crc));
        }
        if (end == ZCRCW)
            *w++ = '\x11';
        m_tx.resize(w - m_tx.constData());
        flushTx();
    }
    void sendAbort()
    {
        out(QByteArray(10, '\x18') + QByteArray(10, '\b'));
    }
    // Closes the side's open file, if any (complete: it arrived or went whole).
    virtual void closeFile(bool complete) = 0;

    qint64 m_lastRx = 0;
    bool m_rxCrc32 = false;   // check sum of the last header received

private:
    void byte(unsigned char c, qint64 now)
    {
        switch (m_rx) {
        case Rx::Hunt:
            if (c == ZPAD)
                m_rx = Rx::Pad;
            break;
        case Rx::Pad:
            if (c == ZDLE)
                m_rx = Rx::Format;
            else if (c != ZPAD)
                m_rx = Rx::Hunt;
            break;
        case Rx::Format:
            m_hdr.clear();
            m_esc = false;
            if (c == ZHEX)
                m_rx = Rx::Hex;
            else if (c == ZBIN || c == ZBIN32) {
                m_binCrc32 = c == ZBIN32;
                m_rx = Rx::Bin;
            } else
                m_rx = Rx::Hunt;
            break;
        case Rx::Hex: {
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            if (v < 0) {
                hunt();
                badHeader(now);
                break;
            }
            m_hdr.append(static_cast<char>(v));
            if (m_hdr.size() == 14) {
                unsigned char raw[7];
                for (int i = 0; i < 7; ++i)
                    raw[i] = static_cast<unsigned char>(m_hdr[2 * i] << 4 | m_hdr[2 * i + 1]);
                hunt();
                if (crc16(raw, 5) != (raw[5] << 8 | raw[6])) {
                    badHeader(now);
                    break;
                }
                m_rxCrc32 = false;
                gotHeader(raw[0], {raw[1], raw[2], raw[3], raw[4]}, now);
                m_hexTail = 2;
            }
            break;
        }
        case Rx::Bin: {
            int v = unescape(c);
            if (v == -2)
                break;   // after ZDLE or a flow-control byte
            if (v < 0) {
                hunt();
                badHeader(now);
                break;
            }
            m_hdr.append(static_cast<char>(v));
            const int need = m_binCrc32 ? 9 : 7;
            if (m_hdr.size() == need) {
                const auto* raw = reinterpret_cast<const unsigned char*>(m_hdr.constData());
                bool ok;
                if (m_binCrc32) {
                    const std::uint32_t want = raw[5] | raw[6] << 8 | raw[7] << 16 | static_cast<std::uint32_t>(raw[8]) << 24;
                    ok = Xfer::crc32(raw, 5) == want;
                } else {
                    ok = crc16(raw, 5) == (raw[5] << 8 | raw[6]);
                }
                hunt();
                if (!ok) {
                    badHeader(now);
                    break;
                }
                m_rxCrc32 = m_binCrc32;
                gotHeader(raw[0], {raw[1], raw[2], raw[3], raw[4]}, now);
            }
            break;
        }
        case Rx::Data: {
            if (m_esc) {
                m_esc = false;
                if (c == ZCRCE || c == ZCRCG || c == ZCRCQ || c == ZCRCW) {
                    m_end = c;
                    m_crcBytes.clear();
                    m_rx = Rx::Crc;
                    break;
                }
                int v;
                if (c == ZRUB0)
                    v = 0x7f;
                else if (c == ZRUB1)
                    v = 0xff;
                else if ((c & 0x60) == 0x40)
                    v = c ^ 0x40;
                else if (c == ZDLE) {
                    m_esc = true;   // a cancel run; counted in feed()
                    break;
                } else {
                    badData(now, QStringLiteral("Bad escape in data"));
                    break;
                }
                m_data.append(static_cast<char>(v));
            } else if (c == ZDLE) {
                m_esc = true;
            } else if ((c & 0x7f) == 0x11 || (c & 0x7f) == 0x13) {
                // flow control from the line: not data
            } else {
                m_data.append(static_cast<char>(c));
            }
            break;
        }
        case Rx::Crc: {
            int v = unescape(c);
            if (v == -2)
                break;
            if (v < 0) {
                badData(now, QStringLiteral("Bad check sum bytes"));
                break;
            }
            m_crcBytes.append(static_cast<char>(v));
            if (m_crcBytes.size() == (m_rxCrc32 ? 4 : 2)) {
                const auto* d = reinterpret_cast<const unsigned char*>(m_data.constData());
                const auto* k = reinterpret_cast<const unsigned char*>(m_crcBytes.constData());
                bool ok;
                if (m_rxCrc32) {
                    std::uint32_t s = crc32Update(0xFFFFFFFFu, d, m_data.size());
                    s = ~crc32Byte(s, m_end);
                    ok = s == (k[0] | k[1] << 8 | k[2] << 16 | static_cast<std::uint32_t>(k[3]) << 24);
                } else {
                    ok = crc16Byte(crc16(d, m_data.size()), m_end) == (k[0] << 8 | k[1]);
                }
                if (!ok) {
                    badData(now, QStringLiteral("CRC error"));
                    break;
                }
                const unsigned char end = m_end;
                QByteArray data;
                data.swap(m_data);
                if (end == ZCRCG || end == ZCRCQ)
                    expectData();
                else
                    hunt();
                gotData(data, end, now);
                if (m_rx == Rx::Data)
                    m_data.reserve(kSubpacket + 8);
            }
            break;
        }
        }
    }

    // -1 bad, -2 nothing yet (a ZDLE or a flow-control byte), else the byte.
    int unescape(unsigned char c)
    {
        if (m_esc) {
            m_esc = false;
            if (c == ZRUB0)
                return 0x7f;
            if (c == ZRUB1)
                return 0xff;
            if ((c & 0x60) == 0x40)
                return c ^ 0x40;
            if (c == ZDLE) {
                m_esc = true;
                return -2;
            }
            return -1;
        }
        if (c == ZDLE) {
            m_esc = true;
            return -2;
        }
        if ((c & 0x7f) == 0x11 || (c & 0x7f) == 0x13)
            return -2;
        return c;
    }

    Rx m_rx = Rx::Hunt;
    bool m_esc = false;
    bool m_binCrc32 = false;
    int m_cans = 0;
    int m_hexTail = 0;   // bytes after a hex header that may be its CR LF
    unsigned char m_end = 0;
    QByteArray m_hdr, m_data, m_crcBytes, m_tx;
    bool m_escape[256] = {};
    bool m_escapeAll = false;
    bool m_txCrc32 = false;

protected:
    void initEscapes() { setEscapeAll(false); }
};

// ------------------------------------------------------------------ receive
class ZReceiver : public ZBase {
public:
    explicit ZReceiver(Host& host) : ZBase(host) { initEscapes(); }

    void start(qint64 now) override
    {
        host().status(WaitingForFile);
        sendRinit(now);
    }

    void cancel(qint64) override
    {
        if (finished())
            return;
        closeFile(false);
        sendReceiverAbort();
        finish(false, Aborted, QStringLiteral("Cancelled"));
    }

    void tick(qint64 now, qint64) override
    {
        if (finished())
            return;
        const qint64 quiet = now - std::max(m_lastRx, m_lastTx);
        if (m_state == State::Ending) {
            if (quiet >= 1000)
                endSession();
            return;
        }
        const qint64 limit = m_state == State::Recovering ? kRetryAfterErrorMs : kTimeoutMs;
        if (quiet < limit)
            return;
        if (++m_tries > kRetries) {
            abortAll(TimedOut, QStringLiteral("Time-out waiting for the sender"));
            return;
        }
        error(QStringLiteral("Time-out"));
        if (m_state == State::Data || m_state == State::Recovering)
            sendRpos(now);
        else
            sendRinit(now);
    }

    qint64 nextTick(qint64) const override
    {
        const qint64 limit = m_state == State::Ending       ? 1000
                             : m_state == State::Recovering ? kRetryAfterErrorMs
                                                            : kTimeoutMs;
        return std::max(m_lastRx, m_lastTx) + limit;
    }

    // Inside the file's data the sender sends at least the rest of the file
    // before it waits for us (a sender that stops early for an answer is
    // heard after the driver's short quiet).
    qint64 awaiting() const override
    {
        if (m_state != State::Data || !inSubpacket())
            return 1;
        if (m_size < 0)
            return kSubpacket;
        return std::max<qint64>(1, m_size - m_pos - subpacketSize());
    }

protected:
    void gotHeader(unsigned char type, const Hdr& h, qint64 now) override
    {
        m_tries = 0;
        switch (type) {
        case ZRQINIT:
            if (m_state != State::Data)
                sendRinit(now);
            break;
        case ZSINIT:
            m_state = State::Sinit;
            expectData();
            break;
        case ZFILE:
            m_state = State::FileInfo;
            expectData();
            break;
        case ZDATA:
            if (m_state != State::Data && m_state != State::Recovering)
                break;   // no file is open
            if (hdrPos(h) != m_pos) {
                error(QStringLiteral("Data at the wrong position"));
                sendRpos(now);
                break;
            }
            m_state = State::Data;
            expectData();
            break;
        case ZEOF:
            if (m_state != State::Data && m_state != State::Recovering)
                break;
            if (hdrPos(h) != m_pos)
                break;   // our ZRPOS may still be on its way: wait for the sender
            if (m_skipping) {
                m_skipping = false;
            } else {
                closeFile(true);
                host().status(FileTransferred);
                fileDone();
            }
            host().status(WaitingForFile);
            sendRinit(now);
            break;
        case ZFIN:
            closeFile(false);
            sendHex(ZFIN, {0, 0, 0, 0});
            m_lastTx = now;
            m_state = State::Ending;
            m_os = 0;
            break;
        case ZCAN:
        case ZABORT:
            closeFile(false);
            sendHex(ZFIN, {0, 0, 0, 0});
            finish(false, Aborted, QStringLiteral("Cancelled by the sender"));
            break;
        case ZCOMMAND:
            // Never run a command from the other side.
            expectData();
            m_state = State::Command;
            break;
        default:
            break;
        }
    }

    void gotData(const QByteArray& data, unsigned char end, qint64 now) override
    {
        switch (m_state) {
        case State::Sinit:
            sendHex(ZACK, {1, 0, 0, 0});
            m_state = State::Idle;
            break;
        case State::Command:
            // Not done: a non-zero status tells the sender so.
            sendHex(ZCOMPL, {kCommandRefused, 0, 0, 0});
            m_lastTx = now;
            if (!m_refused)
                error(QStringLiteral("Refused a command from the sender"));
            m_refused = true;
            m_state = State::Idle;
            break;
        case State::FileInfo:
            fileInfo(data, now);
            break;
        case State::Data:
            if (!m_skipping && !data.isEmpty() && !host().write(data.constData(), data.size())) {
                abortAll(Aborted, QStringLiteral("Cannot write the file"));
                return;
            }
            m_pos += data.size();
            if (!m_skipping) {
                host().progress(m_pos, m_size);
                host().status(Transferring);
            }
            if (end == ZCRCQ || end == ZCRCW)
                sendHex(ZACK, posHdr(m_pos));
            break;
        default:
            break;
        }
    }

    void badHeader(qint64 now) override
    {
        error(QStringLiteral("Bad header"));
        if (m_state == State::Data)
            recover(now);
    }

    void badData(qint64 now, const QString& why) override
    {
        error(why);
        hunt();
        if (++m_errors > kMaxErrors) {
            abortAll(Aborted, QStringLiteral("Too many errors"));
            return;
        }
        if (m_state == State::Data || m_state == State::Recovering)
            recover(now);
        else if (m_state == State::FileInfo)
            sendRinit(now);
    }

    void peerCancelled() override
    {
        closeFile(false);
        finish(false, Aborted, QStringLiteral("Cancelled by the sender"));
    }

    // After ZFIN, or between files once one arrived whole (no next file
    // announced yet).
    bool endOnly() const override
    {
        return !m_open && !m_refused && (m_state == State::Ending || (filesDone() > 0 && m_state != State::FileInfo));
    }

private:
    enum class State { Idle, Sinit, Command, FileInfo, Data, Recovering, Ending };

    void feed(const char* p, qint64 n, qint64 now) override
    {
        if (m_state == State::Ending) {
            for (qint64 i = 0; i < n; ++i)
                if (p[i] == 'O' && ++m_os >= 2) {
                    endSession();
                    return;
                }
            return;
        }
        ZBase::feed(p, n, now);
    }

    // The session is over: a refused command makes it unsuccessful, as
    // the sender asked for something that was not done.
    void endSession()
    {
        if (m_refused)
            finish(false, Unsuccessful, QStringLiteral("The sender's command was refused"));
        else
            finish(true);
    }

    void recover(qint64 now)
    {
        m_state = State::Recovering;
        sendRpos(now);
    }

    void sendRinit(qint64 now)
    {
        sendHex(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32});
        m_lastTx = now;
    }

    void sendRpos(qint64 now)
    {
        sendHex(ZRPOS, posHdr(m_pos));
        m_lastTx = now;
    }

    void closeFile(bool complete) override
    {
        if (m_open)
            host().closeIncoming(complete);
        m_open = false;
    }

    void abortAll(Status step, const QString& why)
    {
        closeFile(false);
        sendReceiverAbort();
        finish(false, step, why);
    }

    // ZABORT, then the cancel sequence. A sender that took a second ZRINIT
    // (our answer to a repeated ZRQINIT) for the answer to ZFILE skips
    // everything up to the next header: the cancel sequence alone would be
    // lost there (lrzsz sz then waits out its time-outs), the header is not.
    void sendReceiverAbort()
    {
        sendHex(ZABORT, {0, 0, 0, 0});
        sendAbort();
    }

    void fileInfo(const QByteArray& data, qint64 now)
    {
        if (m_open) {
            // The sender repeats ZFILE: our ZRPOS got lost.
            m_state = State::Data;
            sendRpos(now);
            return;
        }
        const qsizetype nul = data.indexOf('\0');
        IncomingFile f;
        f.senderName = data.left(nul < 0 ? data.size() : nul);
        f.name = safeFileName(f.senderName);
        f.resumable = true;
        if (nul >= 0)
            readFileInfo(data.mid(nul + 1), f);
        const Answer a = host().incoming(f);
        if (a == Answer::Cancel) {
            abortAll(Aborted, QStringLiteral("Transfer cancelled"));
            return;
        }
        if (a == Answer::Skip) {
            host().status(Skipping);
            sendHex(ZSKIP, {0, 0, 0, 0});
            m_lastTx = now;
            m_state = State::Idle;
            host().status(WaitingForFile);
            return;
        }
        m_open = true;
        m_skipping = false;
        m_size = f.size;
        m_pos = f.resumeFrom;
        host().status(Starting);
        m_state = State::Data;
        sendRpos(now);
    }

    State m_state = State::Idle;
    bool m_open = false, m_skipping = false;
    bool m_refused = false;   // a ZCOMMAND came and was not run
    qint64 m_pos = 0, m_size = -1, m_lastTx = 0;
    int m_tries = 0, m_errors = 0, m_os = 0;
};

// --------------------------------------------------------------------- send
class ZSender : public ZBase {
public:
    explicit ZSender(Host& host) : ZBase(host) { initEscapes(); }

    void start(qint64 now) override
    {
        out("rz\r");
        sendHex(ZRQINIT, {0, 0, 0, 0});
        m_state = State::WaitRinit;
        m_lastTx = now;
    }

    bool streaming() const override { return m_state == State::Stream; }

    qint64 nextTick(qint64 now) const override
    {
        if (m_state == State::Stream)
            return now + kTimeoutMs;   // the driver keeps the stream going
        return std::max(m_lastRx, m_lastTx) + (m_state == State::WaitFin ? 2000 : kTimeoutMs);
    }

    void tick(qint64 now, qint64 queued) override
    {
        if (finished())
            return;
        if (m_state == State::Stream) {
            qint64 made = 0;
            while (m_state == State::Stream && queued + made < streamAhead())
                made += sendChunk(now);
            return;
        }
        const qint64 quiet = now - std::max(m_lastRx, m_lastTx);
        // Every file went: the goodbye is not worth the long waits.
        const bool atEnd = m_state == State::WaitFin;
        if (quiet < (atEnd ? 2000 : kTimeoutMs))
            return;
        if (++m_tries > (atEnd ? 2 : kRetries)) {
            if (atEnd) {
                finish(true);   // every file went; only the goodbye got lost
                return;
            }
            closeFile(false);
            sendAbort();
            finish(false, TimedOut, QStringLiteral("Time-out waiting for the receiver"));
            return;
        }
        error(QStringLiteral("Time-out"));
        switch (m_state) {
        case State::WaitRinit:
            sendHex(ZRQINIT, {0, 0, 0, 0});
            break;
        case State::WaitRpos:
            sendFileHeader();
            break;
        case State::WaitEofAck:
            sendEof();
            break;
        case State::WaitFin:
            sendHex(ZFIN, {0, 0, 0, 0});
            break;
        case State::WaitAck:
            // No ZACK: go on from here; the receiver asks again if it must.
            sendBin(ZDATA, posHdr(m_pos), m_crc32);
            m_sinceAck = 0;
            m_state = State::Stream;
            break;
        case State::Stream:
            break;
        }
        m_lastTx = now;
    }

protected:
    void gotHeader(unsigned char type, const Hdr& h, qint64 now) override
    {
        m_tries = 0;
        switch (type) {
        case ZRINIT:
            m_crc32 = h[3] & CANFC32;
            m_window = h[0] | h[1] << 8;   // the receiver's buffer; 0: no limit
            setEscapeAll(h[3] & ESCCTL);
            if (m_state == State::WaitRinit) {
                nextFile(now);
            } else if (m_state == State::WaitEofAck) {
                closeFile(true);
                host().status(FileTransferred);
                fileDone();
                nextFile(now);
            }
            // In WaitRpos a ZRINIT is the answer to an earlier ZRQINIT: the
            // time-out repeats ZFILE when it really got lost.
            break;
        case ZRPOS:
            if (m_state == State::WaitRpos || m_state == State::Stream || m_state == State::WaitAck
                || m_state == State::WaitEofAck) {
                const qint64 pos = hdrPos(h);
                if (m_state != State::WaitRpos)
                    error(QStringLiteral("Receiver asked again from %1").arg(pos));
                else
                    host().status(Starting);
                if (pos > m_file.size || !host().seek(pos)) {
                    closeFile(false);
                    sendAbort();
                    finish(false, Aborted, QStringLiteral("Bad position asked"));
                    return;
                }
                m_pos = pos;
                m_sinceAck = 0;
                // End the running frame so that the header is read as one.
                if (m_state == State::Stream)
                    sendData(nullptr, 0, ZCRCE);
                sendBin(ZDATA, posHdr(m_pos), m_crc32);
                m_state = State::Stream;
                m_lastTx = now;
            }
            break;
        case ZACK:
            if (m_state == State::WaitAck) {
                // The receiver's buffer is empty again: on with the data.
                m_sinceAck = 0;
                sendBin(ZDATA, posHdr(m_pos), m_crc32);
                m_state = State::Stream;
                m_lastTx = now;
            }
            break;
        case ZSKIP:
            if (m_state == State::WaitRpos || m_state == State::Stream || m_state == State::WaitAck
                || m_state == State::WaitEofAck) {
                closeFile(false);
                host().status(Skipping);
                nextFile(now);
            }
            break;
        case ZCRC: {
            // Crash recovery check: the check sum of the first bytes of the file.
            const qint64 want = hdrPos(h);
            const qint64 n = want > 0 ? std::min(want, m_file.size) : m_file.size;
            std::uint32_t s = 0xFFFFFFFFu;
            QByteArray buf(65536, Qt::Uninitialized);
            host().seek(0);
            qint64 done = 0;
            while (done < n) {
                const qint64 got = host().read(buf.data(), std::min<qint64>(buf.size(), n - done));
                if (got <= 0)
                    break;
                s = crc32Update(s, buf.constData(), got);
                done += got;
            }
            sendHex(ZCRC, posHdr(static_cast<qint64>(~s)));
            m_lastTx = now;
            break;
        }
        case ZNAK:
            if (m_state == State::WaitRpos)
                sendFileHeader();
            else if (m_state == State::WaitEofAck)
                sendEof();
            break;
        case ZFIN:
            if (m_state == State::WaitFin) {
                out("OO");
                finish(true);
            }
            break;
        case ZCAN:
        case ZABORT:
            closeFile(false);
            finish(false, Aborted, QStringLiteral("Cancelled by the receiver"));
            break;
        default:
            break;
        }
    }

    void gotData(const QByteArray&, unsigned char, qint64) override {}
    void badData(qint64, const QString& why) override
    {
        error(why);
        hunt();
    }
    void badHeader(qint64) override { error(QStringLiteral("Bad header")); }
    void peerCancelled() override
    {
        closeFile(false);
        finish(false, Aborted, QStringLiteral("Cancelled by the receiver"));
    }

    // Every file went and ZFIN is out.
    bool endOnly() const override { return m_state == State::WaitFin; }

private:
    enum class State { WaitRinit, WaitRpos, Stream, WaitAck, WaitEofAck, WaitFin };

    void closeFile(bool complete) override
    {
        if (m_haveFile)
            host().closeOutgoing(complete);
        m_haveFile = false;
    }

    void nextFile(qint64 now)
    {
        m_haveFile = host().nextOutgoing(m_file);
        m_lastTx = now;
        if (!m_haveFile) {
            sendHex(ZFIN, {0, 0, 0, 0});
            m_state = State::WaitFin;
            return;
        }
        m_pos = 0;
        m_sinceAck = 0;
        sendFileHeader();
        m_state = State::WaitRpos;
    }

    void sendFileHeader()
    {
        QByteArray info = m_file.name.toUtf8();
        info.append('\0');
        const qint64 mtime = m_file.modified.isValid() ? m_file.modified.toSecsSinceEpoch() : 0;
        info.append(QByteArray::number(m_file.size) + ' ' + QByteArray::number(mtime, 8) + " 100644 0");
        info.append('\0');
        sendBin(ZFILE, {0, 0, 0, ZCBIN}, m_crc32);
        sendData(info.constData(), info.size(), ZCRCW);
    }

    void sendEof()
    {
        sendBin(ZEOF, posHdr(m_file.size), m_crc32);
    }

    // One subpacket of the stream; at the end of the file ZCRCE and ZEOF.
    qint64 sendChunk(qint64 now)
    {
        char buf[kSubpacket];
        const qint64 want = std::min<qint64>(kSubpacket, m_file.size - m_pos);
        const qint64 got = want > 0 ? host().read(buf, want) : 0;
        if (got < 0) {
            closeFile(false);
            sendAbort();
            finish(false, Aborted, QStringLiteral("Cannot read the file"));
            return 0;
        }
        m_pos += got;
        const bool last = m_pos >= m_file.size || got < want;
        // A receiver with a buffer of its own gets ZCRCW when it is full.
        m_sinceAck += got;
        const bool full = !last && m_window > 0 && m_sinceAck + kSubpacket > m_window;
        sendData(buf, got, last ? ZCRCE : full ? ZCRCW : ZCRCG);
        if (full)
            m_state = State::WaitAck;
        m_lastTx = now;
        host().progress(m_pos, m_file.size);
        host().status(Transferring);
        if (last) {
            sendEof();
            m_state = State::WaitEofAck;
        }
        return got + 8;
    }

    State m_state = State::WaitRinit;
    OutgoingFile m_file;
    bool m_haveFile = false, m_crc32 = false;
    qint64 m_pos = 0, m_lastTx = 0;
    qint64 m_window = 0, m_sinceAck = 0;
    int m_tries = 0;
};

}  // namespace

std::unique_ptr<Engine> makeZmodemEngine(Direction dir, Host& host)
{
    if (dir == Direction::Receive)
        return std::make_unique<ZReceiver>(host);
    return std::make_unique<ZSender>(host);
}

}  // namespace Xfer
