// Xmodem (checksum, CRC-16, 1K blocks), Ymodem-Batch and Ymodem-G.
//
// Receiver: starts the sender with NAK (checksum) or "C" (CRC), "G" for
// Ymodem-G; after a bad block it waits for the line to go quiet, then asks
// again with NAK. Ymodem block 0 carries the name, the size and the
// modification time (octal); an empty name ends the batch. With the size
// known the padding after the file's end is dropped; Xmodem keeps it.
// Ymodem-G sends no acknowledgements, so its first error ends the transfer.
#include "Crc.h"
#include "XferProtocols.h"

#include <QFileInfo>
#include <cstring>

namespace Xfer {
namespace {

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, SUB = 0x1A;
constexpr qint64 kStartEveryMs = 3000;     // receiver repeats its start character
constexpr qint64 kBetweenFilesMs = 5000;   // silence after a file: the batch is over
constexpr int kStartTries = 20;            // ... this often (a minute)
constexpr qint64 kBlockTimeoutMs = 10000;  // silence inside a transfer
constexpr int kRetries = 10;               // per block
constexpr qint64 kEotTimeoutMs = 2000;     // sender: EOT (a second EOT too soon confuses a busy receiver)
constexpr qint64 kEndTimeoutMs = 1000;     // sender: the last header
constexpr int kEndTries = 3;
constexpr qint64 kPurgeMs = 300;           // quiet line before a NAK
constexpr qint64 kCharTimeoutMs = 1000;    // silence inside a block
constexpr qint64 kAckLostMs = 5000;        // receiver asks again (the sender waits longer)

bool isBatch(short p) { return p == YmodemBatch || p == YmodemG; }

// ------------------------------------------------------------------ receive
class XReceiver : public Engine {
public:
    XReceiver(short protocol, Host& host)
        : Engine(host), m_batch(isBatch(protocol)), m_g(protocol == YmodemG), m_crc(protocol != XmodemChecksum)
    {
    }

    void start(qint64 now) override
    {
        m_last = now;
        if (m_batch) {
            m_phase = Phase::Header;
            host().status(WaitingForFile);
        } else {
            // Xmodem: the file is named by the receiving side before it starts.
            IncomingFile f;
            const Answer a = host().incoming(f);
            if (a == Answer::Skip || a == Answer::Cancel) {
                abort(Aborted, QStringLiteral("Transfer cancelled"));
                return;
            }
            m_open = true;
            m_size = -1;
            m_phase = Phase::Data;
            m_expect = 1;
            host().status(Starting);
        }
        m_starting = true;
        m_tries = 0;
        sendStart(now);
    }

    void feed(const char* p, qint64 n, qint64 now) override
    {
        m_last = now;
        m_lastRx = now;
        for (qint64 i = 0; i < n && !finished(); ++i) {
            const char c = p[i];
            switch (m_state) {
            case State::Idle:
                if (c == SOH || c == STX) {
                    m_need = (c == SOH ? 128 : 1024) + 2 + (m_crc ? 2 : 1);
                    m_buf.clear();
                    m_state = State::Block;
                    m_cans = 0;
                } else if (c == EOT) {
                    m_cans = 0;
                    gotEot(now);
                } else if (c == CAN) {
                    if (++m_cans >= 2)
                        finish(false, Aborted, QStringLiteral("Cancelled by the sender"));
                } else {
                    m_cans = 0;   // line noise between blocks
                    m_garbage = true;
                }
                break;
            case State::Block: {
                const qint64 take = std::min<qint64>(n - i, m_need - m_buf.size());
                m_buf.append(p + i, take);
                i += take - 1;
                if (m_buf.size() == m_need) {
                    m_state = State::Idle;
                    gotBlock(now);
                }
                break;
            }
            case State::Purge:
                break;   // dropped until the line is quiet
            }
        }
    }

    void tick(qint64 now, qint64) override
    {
        if (finished())
            return;
        const qint64 quiet = now - m_last;
        if (m_state == State::Purge) {
            if (quiet >= kPurgeMs) {
                m_state = State::Idle;
                out(m_starting ? startChar() : NAK);
                m_last = now;
            }
            return;
        }
        if (m_starting) {
            // After a file has arrived whole a sender that goes quiet has
            // ended: lrzsz may leave before its closing header is on the line.
            const bool between = m_batch && m_phase == Phase::Header && filesDone() > 0;
            if (between && now - m_lastRx >= kBetweenFilesMs) {
                host().note(QStringLiteral("The sender ended without the closing header"));
                finish(true);
                return;
            }
            if (quiet >= (between ? 1000 : kStartEveryMs) && now - m_lastStart >= (between ? 1000 : kStartEveryMs)) {
                if (++m_tries >= kStartTries) {
                    finish(false, TimedOut, QStringLiteral("No answer from the sender"));
                    return;
                }
                m_state = State::Idle;
                sendStart(now);
            }
            return;
        }
        if ((m_state == State::Block || m_garbage) && quiet >= kCharTimeoutMs) {
            // A block broke off, or noise came in place of one.
            m_state = State::Idle;
            m_garbage = false;
            bad(now, QStringLiteral("Short block %1").arg(m_expect));
            return;
        }
        if (quiet >= kAckLostMs) {
            error(QStringLiteral("Time-out waiting for block %1").arg(m_expect));
            if (m_g || ++m_tries >= kRetries) {
                abort(TimedOut, QStringLiteral("Time-out waiting for the sender"));
                return;
            }
            m_state = State::Idle;
            out(NAK);
            m_last = now;
        }
    }

    qint64 nextTick(qint64) const override
    {
        if (m_state == State::Purge)
            return m_last + kPurgeMs;
        if (m_starting) {
            const bool between = m_batch && m_phase == Phase::Header && filesDone() > 0;
            const qint64 again = std::max(m_last, m_lastStart) + (between ? 1000 : kStartEveryMs);
            return between ? std::min(again, m_lastRx + kBetweenFilesMs) : again;
        }
        return m_last + ((m_state == State::Block || m_garbage) ? kCharTimeoutMs : kAckLostMs);
    }

    // The rest of a block whose start has come.
    qint64 awaiting() const override { return m_state == State::Block ? m_need - m_buf.size() : 1; }

    void cancel(qint64 now) override
    {
        closeFile(false);
        Engine::cancel(now);
    }

protected:
    // A batch between files once one arrived whole: only the next header
    // (or the empty one that ends the batch) can come.
    bool endOnly() const override
    {
        return m_batch && m_phase == Phase::Header && !m_open && filesDone() > 0 && m_state != State::Block;
    }

private:
    enum class State { Idle, Block, Purge };
    enum class Phase { Header, Data };

    char startChar() const { return m_g ? 'G' : (m_crc ? 'C' : NAK); }
    void sendStart(qint64 now)
    {
        out(startChar());
        m_last = now;
        m_lastStart = now;
    }

    void abort(Status step, const QString& why)
    {
        closeFile(false);
        out(QByteArray(8, CAN) + QByteArray(8, '\b'));
        finish(false, step, why);
    }

    void closeFile(bool complete)
    {
        if (m_open)
            host().closeIncoming(complete);
        m_open = false;
    }

    void bad(qint64 now, const QString& why)
    {
        error(why);
        if (m_g) {
            abort(Aborted, QStringLiteral("Ymodem-G: %1; transfer aborted").arg(why));
            return;
        }
        if (++m_tries > kRetries) {
            abort(Aborted, QStringLiteral("Too many errors"));
            return;
        }
        m_state = State::Purge;
        m_last = now;
    }

    void gotBlock(qint64 now)
    {
        m_garbage = false;
        const auto* b = reinterpret_cast<const unsigned char*>(m_buf.constData());
        const qint64 len = m_buf.size() - 2 - (m_crc ? 2 : 1);
        if ((b[0] ^ b[1]) != 0xFF)
            return bad(now, QStringLiteral("Bad block number"));
        const unsigned char* data = b + 2;
        if (m_crc) {
            const std::uint16_t want = static_cast<std::uint16_t>(b[2 + len] << 8 | b[3 + len]);
            if (crc16(data, len) != want)
                return bad(now, QStringLiteral("CRC error in block %1").arg(b[0]));
        } else {
            unsigned char sum = 0;
            for (qint64 i = 0; i < len; ++i)
                sum = static_cast<unsigned char>(sum + data[i]);
            if (sum != b[2 + len])
                return bad(now, QStringLiteral("Checksum error in block %1").arg(b[0]));
        }
        const unsigned char blk = b[0];
        if (m_phase == Phase::Header) {
            if (blk != 0)
                return bad(now, QStringLiteral("Expected the file header"));
            gotHeader(reinterpret_cast<const char*>(data), len, now);
            return;
        }
        if (blk == (m_expect & 0xFF)) {
            m_tries = 0;
            if (m_starting) {
                m_starting = false;
            }
            deliver(reinterpret_cast<const char*>(data), len);
            if (finished())
                return;
            ++m_expect;
            if (!m_g)
                out(ACK);
            return;
        }
        if (blk == ((m_expect - 1) & 0xFF)) {
            // Our acknowledgement was lost: the sender repeats the block.
            if (m_g)
                return bad(now, QStringLiteral("Repeated block"));
            out(ACK);
            if (m_expect == 1 && m_batch)
                out(startChar());
            return;
        }
        abort(Aborted, QStringLiteral("Block sequence lost"));
    }

    void deliver(const char* data, qint64 len)
    {
        qint64 take = len;
        if (m_size >= 0)
            take = std::max<qint64>(0, std::min(len, m_size - m_done));
        if (!m_skipping && take > 0 && !host().write(data, take)) {
            abort(Aborted, QStringLiteral("Cannot write the file"));
            return;
        }
        m_done += take;
        if (!m_skipping) {
            host().progress(m_done, m_size);
            host().status(Transferring);
        }
    }

    void gotHeader(const char* data, qint64 len, qint64 now)
    {
        const char* end = static_cast<const char*>(std::memchr(data, 0, len));
        const QByteArray name(data, end ? end - data : len);
        if (name.isEmpty()) {
            out(ACK);   // empty header: the batch is over
            finish(true);
            return;
        }
        IncomingFile f;
        f.senderName = name;
        f.name = safeFileName(name);
        if (end)
            readFileInfo(QByteArray(end + 1, len - (end + 1 - data)), f);
        const Answer a = host().incoming(f);
        if (a == Answer::Cancel) {
            abort(Aborted, QStringLiteral("Transfer cancelled"));
            return;
        }
        m_skipping = a == Answer::Skip;
        if (m_skipping)
            host().status(Skipping);
        else {
            m_open = true;
            host().status(Starting);
        }
        m_size = f.size;
        m_done = 0;
        m_expect = 1;
        m_phase = Phase::Data;
        m_tries = 0;
        out(ACK);
        m_starting = true;
        sendStart(now);
    }

    void gotEot(qint64 now)
    {
        if (m_phase != Phase::Data) {
            out(ACK);   // a repeated EOT whose ACK was lost
            return;
        }
        out(ACK);
        const bool whole = m_size < 0 || m_done >= m_size;
        if (!m_skipping) {
            closeFile(whole);
            if (!whole) {
                finish(false, Aborted, QStringLiteral("The file ended short"));
                return;
            }
            host().status(FileTransferred);
            fileDone();
        }
        m_skipping = false;
        if (!m_batch) {
            finish(true);
            return;
        }
        m_phase = Phase::Header;
        m_starting = true;
        m_tries = 0;
        host().status(WaitingForFile);
        sendStart(now);
    }

    const bool m_batch, m_g, m_crc;
    State m_state = State::Idle;
    Phase m_phase = Phase::Header;
    QByteArray m_buf;
    qint64 m_need = 0;
    qint64 m_last = 0;
    bool m_starting = true;   // still asking the sender to start
    bool m_garbage = false;   // noise since the last block
    qint64 m_lastStart = 0;
    qint64 m_lastRx = 0;
    int m_tries = 0;
    int m_cans = 0;
    unsigned m_expect = 1;
    bool m_open = false, m_skipping = false;
    qint64 m_size = -1, m_done = 0;
};

// --------------------------------------------------------------------- send
class XSender : public Engine {
public:
    XSender(short protocol, Host& host)
        : Engine(host), m_protocol(protocol), m_batch(isBatch(protocol)),
          m_big(protocol == Xmodem1K || isBatch(protocol))
    {
    }

    void start(qint64 now) override
    {
        m_last = now;
        m_haveFile = host().nextOutgoing(m_file);
        if (!m_haveFile && !m_batch) {
            finish(false, Aborted, QStringLiteral("No file to send"));
            return;
        }
        m_state = State::WaitStart;
    }

    bool streaming() const override { return m_state == State::Stream; }

    void feed(const char* p, qint64 n, qint64 now) override
    {
        for (qint64 i = 0; i < n && !finished(); ++i) {
            const char c = p[i];
            if (c == CAN) {
                if (++m_cans >= 2) {
                    closeFile(false);
                    finish(false, Aborted, QStringLiteral("Cancelled by the receiver"));
                }
                continue;
            }
            m_cans = 0;
            m_last = now;
            switch (m_state) {
            case State::WaitStart:
            case State::WaitDataStart:
                if (c == 'C' || c == NAK || (c == 'G' && m_batch)) {
                    m_crc = c != NAK;
                    m_g = c == 'G';
                    m_tries = 0;
                    if (m_state == State::WaitStart && m_batch)
                        sendHeader(now);
                    else
                        beginData(now);
                }
                break;
            case State::WaitAck:
                if (c == ACK) {
                    m_tries = 0;
                    afterAck(now);
                } else if (c == NAK) {
                    resend(now, QStringLiteral("Block %1 refused").arg(m_blk));
                }
                break;
            case State::Stream:
                break;   // Ymodem-G: only a cancel can come back
            case State::WaitEotAck:
                if (c == ACK) {
                    closeFile(true);
                    host().status(FileTransferred);
                    fileDone();
                    if (!m_batch) {
                        finish(true);
                        return;
                    }
                    m_haveFile = host().nextOutgoing(m_file);
                    m_state = State::WaitStart;
                } else if (c == NAK) {
                    out(EOT);
                }
                break;
            case State::WaitEndAck:
                if (c == ACK)
                    finish(true);
                else if (c == NAK || c == 'C')
                    sendPacket(now);
                break;
            }
        }
    }

    void tick(qint64 now, qint64 queued) override
    {
        if (finished())
            return;
        if (m_state == State::Stream) {
            while (m_state == State::Stream && queued + m_pendingOut < streamAhead()) {
                const qint64 before = m_pendingOut;
                nextBlock(now);
                if (m_pendingOut == before)
                    break;
            }
            m_pendingOut = 0;
            return;
        }
        const bool atEnd = m_state == State::WaitEotAck || m_state == State::WaitEndAck;
        if (now - m_last >= waitLimit()) {
            if (m_state == State::WaitStart || m_state == State::WaitDataStart) {
                closeFile(false);
                finish(false, TimedOut, QStringLiteral("The receiver did not start"));
                return;
            }
            if (atEnd && m_tries >= kEndTries && !(m_g && m_state == State::WaitEotAck)) {
                // Every block was acknowledged (Ymodem-G acknowledges only
                // the end of a file, so there it fails); a receiver that is done may
                // leave without its last acknowledgement reaching us.
                host().note(QStringLiteral("No answer to the end of the transfer"));
                if (m_state == State::WaitEotAck) {
                    closeFile(true);
                    host().status(FileTransferred);
                    fileDone();
                }
                finish(true);
                return;
            }
            resend(now, QStringLiteral("Time-out waiting for an acknowledgement"));
        }
    }

    qint64 nextTick(qint64 now) const override
    {
        if (m_state == State::Stream)
            return now + kBlockTimeoutMs;   // the driver keeps the stream going
        return m_last + waitLimit();
    }

    void cancel(qint64 now) override
    {
        closeFile(false);
        Engine::cancel(now);
    }

protected:
    // Every file acknowledged: only the empty header that ends the batch is left.
    bool endOnly() const override
    {
        return m_state == State::WaitEndAck || (m_batch && m_state == State::WaitStart && !m_haveFile && filesDone() > 0);
    }

private:
    enum class State { WaitStart, WaitDataStart, WaitAck, Stream, WaitEotAck, WaitEndAck };

    void closeFile(bool complete)
    {
        if (m_haveFile)
            host().closeOutgoing(complete);
        m_haveFile = false;
    }

    // How long the current wait lasts.
    qint64 waitLimit() const
    {
        switch (m_state) {
        case State::WaitStart:
        case State::WaitDataStart: return 60000;
        case State::WaitEotAck: return kEotTimeoutMs;
        case State::WaitEndAck: return kEndTimeoutMs;
        default: return kBlockTimeoutMs;
        }
    }

    void resend(qint64 now, const QString& why)
    {
        error(why);
        if (++m_tries > kRetries) {
            closeFile(false);
            out(QByteArray(8, CAN));
            finish(false, m_state == State::WaitAck ? Aborted : TimedOut, QStringLiteral("Too many errors"));
            return;
        }
        if (m_state == State::WaitEotAck)
            out(EOT);
        else
            sendPacket(now);
        m_last = now;
    }

    void sendPacket(qint64 now)
    {
        out(m_packet);
        m_last = now;
    }

    void makePacket(unsigned char blk, const QByteArray& data)
    {
        m_packet.clear();
        m_packet.append(data.size() == 1024 ? STX : SOH);
        m_packet.append(static_cast<char>(blk));
        m_packet.append(static_cast<char>(~blk));
        m_packet.append(data);
        if (m_crc) {
            const std::uint16_t c = crc16(data.constData(), data.size());
            m_packet.append(static_cast<char>(c >> 8));
            m_packet.append(static_cast<char>(c & 0xFF));
        } else {
            unsigned char sum = 0;
            for (char d : data)
                sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(d));
            m_packet.append(static_cast<char>(sum));
        }
    }

    void sendHeader(qint64 now)
    {
        QByteArray data;
        if (m_haveFile) {
            data = m_file.name.toUtf8();
            data.append('\0');
            const qint64 mtime = m_file.modified.isValid() ? m_file.modified.toSecsSinceEpoch() : 0;
            data.append(QByteArray::number(m_file.size) + ' ' + QByteArray::number(mtime, 8) + " 100644 0");
        }
        const int len = data.size() <= 128 ? 128 : 1024;
        data = data.left(len);
        data.append(QByteArray(len - data.size(), '\0'));
        makePacket(0, data);
        sendPacket(now);
        m_blk = 0;
        if (m_haveFile) {
            m_state = m_g ? State::WaitDataStart : State::WaitAck;
        } else {
            m_state = State::WaitEndAck;
        }
    }

    void beginData(qint64 now)
    {
        if (!m_haveFile) {   // nothing left: the empty header ends the batch
            sendHeader(now);
            return;
        }
        host().status(Starting);
        m_blk = 0;
        m_done = 0;
        m_eof = false;
        if (m_g) {
            m_state = State::Stream;
            m_pendingOut = 0;
            tick(now, 0);
        } else {
            nextBlock(now);
        }
    }

    void afterAck(qint64 now)
    {
        if (m_blk == 0 && m_batch && m_state == State::WaitAck && !m_sentData) {
            m_state = State::WaitDataStart;   // header acknowledged
            return;
        }
        nextBlock(now);
    }

    // Sends the next block, or EOT at the end of the file.
    void nextBlock(qint64 now)
    {
        const qint64 left = m_file.size - m_done;
        if (m_eof || left <= 0) {
            out(EOT);
            m_last = now;
            m_sentData = false;
            m_state = State::WaitEotAck;
            return;
        }
        const qint64 len = (m_big && m_crc && left > 896) ? 1024 : 128;
        QByteArray data(len, SUB);
        const qint64 got = host().read(data.data(), std::min(len, left));
        if (got <= 0) {
            closeFile(false);
            out(QByteArray(8, CAN));
            finish(false, Aborted, QStringLiteral("Cannot read the file"));
            return;
        }
        m_done += got;
        if (got < std::min(len, left))
            m_eof = true;
        ++m_blk;
        m_sentData = true;
        makePacket(static_cast<unsigned char>(m_blk), data);
        sendPacket(now);
        m_pendingOut += m_packet.size();
        host().progress(m_done, m_file.size);
        host().status(Transferring);
        if (m_state != State::Stream)
            m_state = State::WaitAck;
    }

    const short m_protocol;
    const bool m_batch, m_big;
    bool m_crc = true, m_g = false;
    State m_state = State::WaitStart;
    OutgoingFile m_file;
    bool m_haveFile = false, m_eof = false, m_sentData = false;
    QByteArray m_packet;
    unsigned m_blk = 0;
    qint64 m_done = 0, m_last = 0, m_pendingOut = 0;
    int m_tries = 0, m_cans = 0;
};

}  // namespace

std::unique_ptr<Engine> makeXmodemEngine(short protocol, Direction dir, Host& host)
{
    if (dir == Direction::Receive)
        return std::make_unique<XReceiver>(protocol, host);
    return std::make_unique<XSender>(protocol, host);
}

}  // namespace Xfer
