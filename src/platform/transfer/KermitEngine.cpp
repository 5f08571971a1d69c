#include "KermitEngine.h"

#include <algorithm>

namespace Xfer {

using namespace KermitCodec;

KermitEngine::KermitEngine(Direction dir, Host& host, const Options& options)
    : Engine(host), m_dir(dir), m_opt(options)
{
    m_state = dir == Direction::Send ? State::SendInit : State::RecvInit;
    m_sevenBit = m_opt.sevenBit;
    m_mine.maxl = 94;
    m_mine.time = std::clamp(m_opt.timeoutSecs, 1, 94);
    m_mine.qctl = '#';
    m_mine.qbin = m_sevenBit ? '&' : 'Y';
    m_mine.chkt = std::clamp(m_opt.checkType, 1, 3);
    m_mine.rept = '~';
    m_mine.longPackets = m_opt.packetLength > 94;
    m_mine.window = std::clamp(m_opt.window, 1, 31);
    m_mine.slidingWindows = m_mine.window > 1;
    m_mine.attributes = true;
    m_mine.maxLong = std::clamp(m_opt.packetLength, 95, kMaxLong);
    m_mine.streaming = m_opt.streaming;
    // Until the send-init exchange is done, packets are 7-bit text: a parity
    // bit is stripped whatever the line.
    m_reader.setStripParity(true);
}

void KermitEngine::start(qint64 now)
{
    m_lastByte = now;
    if (m_dir == Direction::Send) {
        Packet s{'S', 0, encodeInit(m_mine)};
        m_seq = 0;
        sendPacket(s, now);
    } else {
        host().status(WaitingForFile);
        m_seq = 0;
        m_deadline = now + m_opt.timeoutSecs * 1000;
    }
}

void KermitEngine::feed(const char* data, qint64 n, qint64 now)
{
    if (n > 0)
        m_lastByte = now;
    for (qint64 i = 0; i < n && !finished(); ++i) {
        // The middle of a packet goes in one piece.
        bool high = false;
        const int run = m_reader.collect(data + i, static_cast<int>(std::min<qint64>(n - i, 1 << 30)), high);
        if (run > 0) {
            m_dirty = true;
            if (high)
                m_parityPending = true;
            i += run;
            if (i >= n)
                break;
        }
        const char c = data[i];
        const bool mark = (static_cast<unsigned char>(c) & 0x7F) == kMark;
        if (mark)
            m_parityPending = static_cast<unsigned char>(c) & 0x80;
        else if (m_reader.inPacket() && (static_cast<unsigned char>(c) & 0x80))
            m_parityPending = true;
        switch (m_reader.feed(c)) {
        case PacketReader::Result::None:
            // The line end after a packet, or noise between packets, starts
            // nothing that can stop short.
            m_dirty = m_reader.inPacket();
            break;
        case PacketReader::Result::Packet:
            m_dirty = false;
            onPacket(m_reader.packet(), now);
            break;
        case PacketReader::Result::BadPacket:
            m_dirty = false;
            onBadPacket(now);
            break;
        }
    }
}

bool KermitEngine::streaming() const
{
    return !finished() && m_dir == Direction::Send && m_state == State::SendData && streamed();
}

void KermitEngine::tick(qint64 now, qint64 queued)
{
    if (finished())
        return;
    if (streaming()) {
        streamData(now, queued);
        return;
    }
    if (queued > 0) {
        // Our packet is still on its way out: the wait starts when it is gone.
        const int wait = (m_dir == Direction::Send && m_sessionUp ? std::max(1, m_session.theirTime)
                                                                  : m_opt.timeoutSecs) * 1000;
        m_deadline = std::max(m_deadline, now + wait);
        return;
    }
    if (m_dirty && now - m_lastByte >= m_opt.gapMs) {
        // Something arrived that never made a whole packet.
        m_dirty = false;
        m_reader.reset();
        onBadPacket(now);
        return;
    }
    if (now >= m_deadline)
        onTimeout(now);
}

qint64 KermitEngine::nextTick(qint64 now) const
{
    if (streaming())
        return now + std::max(1, m_session.theirTime) * 1000;   // the driver keeps the stream going
    return m_dirty ? std::min(m_deadline, m_lastByte + m_opt.gapMs) : m_deadline;
}

void KermitEngine::cancel(qint64)
{
    if (finished())
        return;
    sendError(QStringLiteral("Transfer canceled by user"));
    if (m_fileOpen) {
        host().closeIncoming(false);
        m_fileOpen = false;
    }
    if (m_dir == Direction::Send)
        host().closeOutgoing(false);
    finish(false, Aborted, QStringLiteral("Cancelled"));
}

// ---------------------------------------------------------------- common

int KermitEngine::maxDataField() const
{
    const int chk = m_session.checkType;
    if (m_session.longPackets)
        return std::max(20, m_session.sendMax - 5 - chk - 2);
    return std::max(10, std::min(m_session.sendMax, 94) - 2 - chk);
}

QByteArray KermitEngine::encodeText(const QByteArray& text) const
{
    QByteArray f;
    const Session& s = m_sessionUp ? m_session : Session();
    encodeData(text.constData(), static_cast<int>(text.size()), std::max(10, maxDataField()), s, f);
    return f;
}

void KermitEngine::sendError(const QString& text)
{
    Packet e{'E', m_seq, encodeText(text.toLatin1())};
    out(encodePacket(e, m_sessionUp ? m_session.checkType : 1, m_sessionUp ? m_session.eol : '\r'));
}

void KermitEngine::fail(Status step, const QString& why)
{
    if (m_fileOpen) {
        host().closeIncoming(false);
        m_fileOpen = false;
    }
    if (m_dir == Direction::Send && (m_state == State::SendData || m_state == State::SendAttr
                                     || m_state == State::SendEof || m_state == State::SendFile))
        host().closeOutgoing(false);
    m_state = State::Done;
    finish(false, step, why);
}

void KermitEngine::onPacket(const Packet& p, qint64 now)
{
    if (p.type == 'E') {
        QByteArray text;
        decodeData(p.data, m_sessionUp ? m_session : Session(), text);
        fail(Aborted, QStringLiteral("The other side ended the transfer: %1").arg(QString::fromLatin1(text)));
        return;
    }
    if (m_dir == Direction::Receive)
        recvPacket(p, now);
    else
        sendPacketAck(p, now);
}

void KermitEngine::onBadPacket(qint64 now)
{
    error(QStringLiteral("Bad packet"));
    if (m_dir == Direction::Receive) {
        if (m_state == State::RecvInit)
            return;  // the sender repeats its S packet
        if (streamed() && m_state == State::RecvData) {
            streamBroken(QStringLiteral("Transmission error while streaming"));
            return;
        }
        if (windowed() && m_state == State::RecvData) {
            // In a window the broken packet need not be the one expected:
            // ask for that one once; the time-out asks again, and counts.
            if (m_nakedBase != m_seq && !m_rbuf.count(m_seq)) {
                nak(m_seq);
                m_nakedBase = m_seq;
            }
            return;
        }
        if (++m_retries > m_opt.maxRetries) {
            sendError(QStringLiteral("Too many retries"));
            fail(Aborted, QStringLiteral("Too many retries"));
            return;
        }
        nak(m_seq);
        m_deadline = now + m_opt.timeoutSecs * 1000;
    } else {
        resend(now);
    }
}

void KermitEngine::onTimeout(qint64 now)
{
    error(QStringLiteral("Time-out"));
    if (m_dir == Direction::Receive) {
        const int limit = m_state == State::RecvInit ? m_opt.initRetries : m_opt.maxRetries;
        if (++m_retries > limit) {
            sendError(QStringLiteral("Timed out"));
            fail(TimedOut, QStringLiteral("Timed out waiting for the sender"));
            return;
        }
        nak(m_seq);
        m_deadline = now + m_opt.timeoutSecs * 1000;
    } else {
        resend(now);
    }
}

// ---------------------------------------------------------------- receiver

void KermitEngine::ack(int seq, const QByteArray& data)
{
    Packet y{'Y', seq, data};
    m_lastSent = encodePacket(y, m_sessionUp ? m_session.checkType : 1, m_sessionUp ? m_session.eol : '\r',
                              m_session.npad, m_session.padc);
    out(m_lastSent);
}

void KermitEngine::nak(int seq)
{
    Packet n{'N', seq, QByteArray()};
    out(encodePacket(n, m_sessionUp ? m_session.checkType : 1, m_sessionUp ? m_session.eol : '\r',
                     m_session.npad, m_session.padc));
}

// A name in Kermit's normal form written in capitals (letters, digits,
// "_" and at most one period, no small letter) is how a sender that converts
// names spells any name: on this case-sensitive system it is stored in
// lower case, as other Kermit receivers here do. Any other name is kept.
static QByteArray receivedName(const QByteArray& senderName)
{
    const qsizetype cut = std::max(senderName.lastIndexOf('/'), senderName.lastIndexOf('\\'));
    const QByteArray base = senderName.mid(cut + 1);
    int periods = 0;
    bool letter = false;
    for (char c : base) {
        if (c >= 'A' && c <= 'Z')
            letter = true;
        else if (c == '.')
            ++periods;
        else if (!(c >= '0' && c <= '9') && c != '_')
            return senderName;
    }
    if (!letter || periods > 1)
        return senderName;
    return senderName.left(cut + 1) + base.toLower();
}

void KermitEngine::handOver()
{
    m_handedOver = true;
    m_incoming = IncomingFile();
    m_incoming.senderName = m_senderName;
    m_incoming.name = safeFileName(receivedName(m_senderName));
    // The sender always starts at the beginning; a resumed file drops the
    // bytes it has already (see prepare), so it can be continued.
    m_incoming.resumable = true;
    m_skipBytes = 0;
    m_received = 0;
}

bool KermitEngine::deliverData(const QByteArray& field)
{
    QByteArray bytes;
    decodeData(field, m_session, bytes);
    return deliverBytes(bytes);
}

bool KermitEngine::deliverBytes(const QByteArray& bytes)
{
    qint64 from = 0;
    if (m_skipBytes > 0) {
        from = std::min<qint64>(m_skipBytes, bytes.size());
        m_skipBytes -= from;
    }
    if (from < bytes.size() && !host().write(bytes.constData() + from, bytes.size() - from)) {
        sendError(QStringLiteral("Cannot write the file"));
        fail(Aborted, QStringLiteral("Cannot write the file"));
        return false;
    }
    m_received += bytes.size();
    host().progress(m_received, m_incoming.size);
    host().status(Transferring);
    return true;
}

// Data packets in a sliding window: each is acknowledged as it comes; one
// that comes ahead of a missing one waits here, and the missing one is
// asked for again.
void KermitEngine::recvWindowed(const Packet& p, qint64 now)
{
    const int w = m_session.window;
    const int d = (p.seq - m_seq) & 63;
    m_deadline = now + m_opt.timeoutSecs * 1000;
    QByteArray check;
    if (!decodeData(p.data, m_session, check)) {
        nak(p.seq);
        return;
    }
    if (d >= 64 - w) {
        ack(p.seq);  // delivered already: our acknowledgement was lost
        return;
    }
    if (d >= w)
        return;  // outside the window
    m_retries = 0;
    if (d > 0) {
        m_rbuf.emplace(p.seq, p.data);
        ack(p.seq, m_skipping ? QByteArray("X") : QByteArray());
        if (!m_rbuf.count(m_seq) && m_nakedBase != m_seq) {
            nak(m_seq);  // once; again only after a time-out
            m_nakedBase = m_seq;
        }
        return;
    }
    if (!m_skipping && !deliverBytes(check))
        return;
    ack(p.seq, m_skipping ? QByteArray("X") : QByteArray());
    m_seq = next(m_seq);
    for (auto it = m_rbuf.find(m_seq); it != m_rbuf.end(); it = m_rbuf.find(m_seq)) {
        if (!m_skipping && !deliverData(it->second))
            return;
        m_rbuf.erase(it);
        m_seq = next(m_seq);
    }
}

void KermitEngine::recvPacket(const Packet& p, qint64 now)
{
    const int seq = p.seq;
    if (m_state == State::RecvData && p.type == 'D' && m_handedOver && streamed()) {
        // Streaming: in order, and no acknowledgement.
        if (seq != m_seq) {
            streamBroken(QStringLiteral("Data packet missing while streaming"));
            return;
        }
        m_deadline = now + m_opt.timeoutSecs * 1000;
        if (!m_skipping) {
            QByteArray bytes;
            if (!decodeData(p.data, m_session, bytes)) {
                streamBroken(QStringLiteral("Bad data packet while streaming"));
                return;
            }
            if (!deliverBytes(bytes))
                return;
        }
        m_seq = next(m_seq);
        return;
    }
    if (m_state == State::RecvData && p.type == 'D' && m_handedOver && m_session.window > 1) {
        recvWindowed(p, now);
        return;
    }
    // A packet we acknowledged already: our acknowledgement was lost.
    if (m_state != State::RecvInit && seq == prev(m_seq) && !m_lastSent.isEmpty()) {
        out(m_lastSent);
        m_deadline = now + m_opt.timeoutSecs * 1000;
        return;
    }
    if (m_state == State::RecvInit) {
        if (p.type != 'S')
            return;  // wait for the send-init
        if (m_parityPending && !m_sevenBit) {
            m_sevenBit = true;
            m_mine.qbin = '&';
        }
        const Params theirs = decodeInit(p.data);
        m_mine.chkt = theirs.chkt;  // we can do any of the three
        Packet y{'Y', 0, encodeInit(m_mine)};
        m_lastSent = encodePacket(y, 1, theirs.eol, theirs.npad, theirs.padc);
        out(m_lastSent);
        m_session = negotiate(m_mine, theirs);
        m_sessionUp = true;
        m_reader.setCheckType(m_session.checkType);
        m_reader.setStripParity(m_sevenBit);
        m_seq = 1;
        m_retries = 0;
        m_state = State::RecvFile;
        m_deadline = now + m_opt.timeoutSecs * 1000;
        return;
    }
    if (m_state == State::RecvData && p.type == 'Z' && m_session.window > 1 && seq != m_seq
        && ((seq - m_seq) & 63) < m_session.window && (m_skipping || p.data.startsWith('D'))) {
        // The sender gave the file up with data still on its way: what is
        // missing does not matter any more.
        m_rbuf.clear();
        m_seq = seq;
    }
    if (seq != m_seq) {
        // Out of order: ask again for the one we expect.
        nak(m_seq);
        m_deadline = now + m_opt.timeoutSecs * 1000;
        return;
    }
    m_retries = 0;
    m_deadline = now + m_opt.timeoutSecs * 1000;

    if (m_state == State::RecvFile) {
        switch (p.type) {
        case 'F': {
            QByteArray name;
            if (!decodeData(p.data, m_session, name)) {
                nak(m_seq);
                return;
            }
            m_senderName = name;
            m_handedOver = false;
            m_skipping = false;
            m_fileOpen = false;
            ack(m_seq);
            m_seq = next(m_seq);
            m_state = State::RecvData;
            return;
        }
        case 'B':
            ack(m_seq);
            m_seq = next(m_seq);
            m_state = State::Done;
            finish(true);
            return;
        case 'X':
            sendError(QStringLiteral("Text display not supported"));
            fail(Aborted, QStringLiteral("The sender asked for a screen display"));
            return;
        default:
            sendError(QStringLiteral("Unexpected packet"));
            fail(Aborted, QStringLiteral("Unexpected packet type %1").arg(QLatin1Char(p.type)));
            return;
        }
    }

    // RecvData: attributes, data, end of file.
    auto prepare = [&](const Attributes* a) -> bool {
        handOver();
        if (a) {
            m_incoming.size = a->size;
            if (a->mtimeSecs)
                m_incoming.modified = QDateTime::fromSecsSinceEpoch(*a->mtimeSecs);
        }
        const Answer answer = host().incoming(m_incoming);
        switch (answer) {
        case Answer::Cancel:
            sendError(QStringLiteral("Transfer canceled"));
            m_state = State::Done;
            finish(false, Aborted, QStringLiteral("Cancelled at the file header"));
            return false;
        case Answer::Skip:
            m_skipping = true;
            host().status(Skipping);
            return true;
        case Answer::Resume:
            // The sender sends the whole file: what is there already is kept
            // and the same bytes of the data are dropped.
            m_skipBytes = m_incoming.resumeFrom;
            m_fileOpen = true;
            host().status(Starting);
            return true;
        case Answer::Receive:
            m_fileOpen = true;
            host().status(Starting);
            return true;
        }
        return true;
    };

    switch (p.type) {
    case 'A': {
        // Attribute values are printable and travel without prefixing.
        const Attributes a = decodeAttributes(p.data);
        if (!m_handedOver) {
            if (!prepare(&a))
                return;
        }
        ack(m_seq, m_skipping ? QByteArray("N") : QByteArray("Y"));
        m_seq = next(m_seq);
        return;
    }
    case 'D': {
        if (!m_handedOver && !prepare(nullptr))
            return;
        if (m_skipping) {
            ack(m_seq, "X");
            m_seq = next(m_seq);
            return;
        }
        QByteArray bytes;
        if (!decodeData(p.data, m_session, bytes)) {
            nak(m_seq);
            return;
        }
        if (!deliverBytes(bytes))
            return;
        ack(m_seq);
        m_seq = next(m_seq);
        return;
    }
    case 'Z': {
        if (!m_handedOver && !prepare(nullptr))
            return;
        const bool discard = p.data.startsWith('D');
        if (m_skipping) {
            // Skipping was reported when it was decided.
        } else if (discard) {
            host().closeIncoming(false);
            host().status(Skipping);
        } else {
            host().closeIncoming(true);
            host().status(FileTransferred);
            fileDone();
        }
        m_fileOpen = false;
        m_handedOver = false;
        m_rbuf.clear();
        ack(m_seq);
        m_seq = next(m_seq);
        m_state = State::RecvFile;
        host().status(WaitingForFile);
        return;
    }
    case 'F':
        // A new file before the end of this one: the sender gave up on it.
        if (m_fileOpen)
            host().closeIncoming(false);
        m_fileOpen = false;
        m_state = State::RecvFile;
        recvPacket(p, now);
        return;
    default:
        sendError(QStringLiteral("Unexpected packet"));
        fail(Aborted, QStringLiteral("Unexpected packet type %1").arg(QLatin1Char(p.type)));
        return;
    }
}

// ---------------------------------------------------------------- sender

void KermitEngine::sendPacket(const Packet& p, qint64 now)
{
    const int ct = (p.type == 'S' || !m_sessionUp) ? 1 : m_session.checkType;
    m_lastSent = encodePacket(p, ct, m_sessionUp ? m_session.eol : '\r', m_session.npad, m_session.padc);
    out(m_lastSent);
    m_retries = 0;
    const int wait = (m_sessionUp ? std::max(1, m_session.theirTime) : m_opt.timeoutSecs) * 1000;
    m_deadline = now + wait;
}

void KermitEngine::resend(qint64 now)
{
    if (m_state == State::SendData && windowed() && !m_win.empty()) {
        if (repeatOldest())
            m_deadline = now + std::max(1, m_session.theirTime) * 1000;
        return;
    }
    const int limit = m_state == State::SendInit ? m_opt.initRetries : m_opt.maxRetries;
    if (++m_retries > limit) {
        sendError(QStringLiteral("Too many retries"));
        fail(m_state == State::SendInit ? TimedOut : Aborted, QStringLiteral("Too many retries"));
        return;
    }
    out(m_lastSent);
    const int wait = (m_sessionUp ? std::max(1, m_session.theirTime) : m_opt.timeoutSecs) * 1000;
    m_deadline = now + wait;
}

bool KermitEngine::repeatOldest()
{
    InFlight& oldest = m_win.front();
    if (++oldest.retries > m_opt.maxRetries) {
        sendError(QStringLiteral("Too many retries"));
        fail(Aborted, QStringLiteral("Too many retries"));
        return false;
    }
    out(oldest.wire);
    return true;
}

void KermitEngine::sendPacketAck(const Packet& p, qint64 now)
{
    if (m_state == State::Done)
        return;
    if (m_state == State::SendData && windowed()) {
        windowAck(p, now);
        return;
    }
    if (m_state == State::SendData && streamed()) {
        // The receiver acknowledges no data packet while streaming; a NAK
        // says one got lost, which streaming cannot mend.
        if (p.type == 'N')
            streamBroken(QStringLiteral("The receiver lost a packet while streaming"));
        return;
    }
    bool acked = false;
    if (p.type == 'Y' && p.seq == m_seq)
        acked = true;
    else if (p.type == 'N' && p.seq == next(m_seq) && m_state != State::SendInit)
        acked = true;  // a NAK for the next packet counts as an ACK of this one
    else if (p.type == 'N' && p.seq == m_seq) {
        error(QStringLiteral("Packet refused"));
        resend(now);
        return;
    }
    if (!acked)
        return;  // an old acknowledgement

    switch (m_state) {
    case State::SendInit: {
        if (m_parityPending && !m_sevenBit)
            m_sevenBit = true;
        const Params theirs = decodeInit(p.data);
        m_session = negotiate(m_mine, theirs);
        m_session.cautious = !m_sevenBit && !m_session.qbin;
        m_sessionUp = true;
        m_reader.setCheckType(m_session.checkType);
        m_reader.setStripParity(m_sevenBit);
        m_seq = next(m_seq);
        startNextFile(now);
        return;
    }
    case State::SendFile: {
        m_seq = next(m_seq);
        host().status(Starting);
        if (m_session.attributes) {
            std::optional<qint64> mtime;
            if (m_outgoing.modified.isValid())
                mtime = m_outgoing.modified.toSecsSinceEpoch();
            const QByteArray attrs = encodeAttributes(m_outgoing.size, mtime);
            m_state = State::SendAttr;
            sendPacket(Packet{'A', m_seq, attrs}, now);
        } else {
            m_state = State::SendData;
            sendNextData(now);
        }
        return;
    }
    case State::SendAttr: {
        m_seq = next(m_seq);
        QByteArray reply;
        decodeData(p.data, m_session, reply);
        if (reply.startsWith('N')) {
            // The receiver does not want this file.
            host().status(Skipping);
            host().closeOutgoing(false);
            m_state = State::SendEof;
            sendPacket(Packet{'Z', m_seq, "D"}, now);
            return;
        }
        m_state = State::SendData;
        sendNextData(now);
        return;
    }
    case State::SendData: {
        m_seq = next(m_seq);
        QByteArray reply;
        decodeData(p.data, m_session, reply);
        if (reply.startsWith('X') || reply.startsWith('Z')) {
            skipFile(now, reply.startsWith('Z'));
            return;
        }
        sendNextData(now);
        return;
    }
    case State::SendEof:
        m_seq = next(m_seq);
        if (m_fileComplete) {
            m_fileComplete = false;
            host().closeOutgoing(true);
            host().status(FileTransferred);
            fileDone();
        }
        if (m_stopBatch) {
            m_state = State::SendBreak;
            sendPacket(Packet{'B', m_seq, QByteArray()}, now);
            return;
        }
        startNextFile(now);
        return;
    case State::SendBreak:
        m_seq = next(m_seq);
        m_state = State::Done;
        finish(true);
        return;
    default:
        return;
    }
}

void KermitEngine::startNextFile(qint64 now)
{
    host().status(WaitingForFile);
    m_outgoing = OutgoingFile();
    if (!host().nextOutgoing(m_outgoing)) {
        m_state = State::SendBreak;
        sendPacket(Packet{'B', m_seq, QByteArray()}, now);
        return;
    }
    m_readBuf.clear();
    m_readPos = 0;
    m_eof = false;
    m_sent = 0;
    m_state = State::SendFile;
    sendPacket(Packet{'F', m_seq, encodeText(m_outgoing.name.toUtf8())}, now);
}

QByteArray KermitEngine::nextDataField(bool& failed)
{
    failed = false;
    const int maxField = maxDataField();
    QByteArray field;
    field.reserve(maxField);
    while (field.size() < maxField - 5) {
        if (m_readPos >= m_readBuf.size()) {
            if (m_eof)
                break;
            m_readBuf.resize(64 * 1024);
            const qint64 n = host().read(m_readBuf.data(), m_readBuf.size());
            if (n < 0) {
                sendError(QStringLiteral("Cannot read the file"));
                fail(Aborted, QStringLiteral("Cannot read the file"));
                failed = true;
                return QByteArray();
            }
            m_readBuf.resize(n);
            m_readPos = 0;
            if (n == 0) {
                m_eof = true;
                break;
            }
        }
        const int used = encodeData(m_readBuf.constData() + m_readPos, static_cast<int>(m_readBuf.size() - m_readPos),
                                    maxField, m_session, field);
        if (used == 0)
            break;
        m_readPos += used;
        m_sent += used;
    }
    return field;
}

void KermitEngine::sendNextData(qint64 now)
{
    if (streamed())
        return;   // the driver asks for the packets while the line has room
    if (windowed()) {
        m_win.clear();
        m_nextSeq = m_seq;
        fillWindow(now);
        return;
    }
    bool failed = false;
    const QByteArray field = nextDataField(failed);
    if (failed)
        return;
    if (endOfFile(field, now))
        return;
    host().progress(m_sent, m_outgoing.size);
    host().status(Transferring);
    sendPacket(Packet{'D', m_seq, field}, now);
}

void KermitEngine::fillWindow(qint64 now)
{
    const int wait = std::max(1, m_session.theirTime) * 1000;
    while (static_cast<int>(m_win.size()) < m_session.window) {
        bool failed = false;
        const QByteArray field = nextDataField(failed);
        if (failed)
            return;
        if (field.isEmpty() && m_eof)
            break;
        InFlight f;
        f.seq = m_nextSeq;
        f.wire = encodePacket(Packet{'D', f.seq, field}, m_session.checkType, m_session.eol, m_session.npad,
                              m_session.padc);
        out(f.wire);
        if (m_win.empty())
            m_deadline = now + wait;
        m_win.push_back(f);
        m_nextSeq = next(m_nextSeq);
        host().progress(m_sent, m_outgoing.size);
        host().status(Transferring);
    }
    if (m_win.empty() && m_eof) {
        m_seq = m_nextSeq;
        m_state = State::SendEof;
        m_fileComplete = true;
        sendPacket(Packet{'Z', m_seq, QByteArray()}, now);
        return;
    }
    m_seq = m_win.empty() ? m_nextSeq : m_win.front().seq;
}

void KermitEngine::windowAck(const Packet& p, qint64 now)
{
    auto it = std::find_if(m_win.begin(), m_win.end(), [&](const InFlight& f) { return f.seq == p.seq; });
    if (p.type == 'N') {
        if (it != m_win.end() && !it->acked) {
            error(QStringLiteral("Packet refused"));
            if (++it->retries > m_opt.maxRetries) {
                sendError(QStringLiteral("Too many retries"));
                fail(Aborted, QStringLiteral("Too many retries"));
                return;
            }
            out(it->wire);
            return;
        }
        if (p.seq != m_nextSeq || m_win.empty())
            return;
        // A NAK for the packet after the window does not say that everything
        // before it arrived: a windowed receiver sends it while it still
        // waits for an earlier packet whose repeat was damaged too. The
        // oldest unacknowledged packet goes again; a receiver that has it
        // acknowledges the repeat.
        repeatOldest();
        return;
    } else if (p.type == 'Y') {
        if (it == m_win.end())
            return;  // an old acknowledgement
        QByteArray reply;
        decodeData(p.data, m_session, reply);
        if (reply.startsWith('X') || reply.startsWith('Z')) {
            m_win.clear();
            m_seq = m_nextSeq;
            skipFile(now, reply.startsWith('Z'));
            return;
        }
        it->acked = true;
    } else {
        return;
    }
    bool moved = false;
    while (!m_win.empty() && m_win.front().acked) {
        m_win.pop_front();
        moved = true;
    }
    if (moved) {
        m_retries = 0;
        m_deadline = now + std::max(1, m_session.theirTime) * 1000;
    }
    fillWindow(now);
}

void KermitEngine::streamData(qint64 now, qint64 queued)
{
    qint64 made = 0;
    while (m_state == State::SendData && queued + made < streamAhead()) {
        bool failed = false;
        const QByteArray field = nextDataField(failed);
        if (failed)
            return;
        if (endOfFile(field, now))
            return;
        const QByteArray wire = encodePacket(Packet{'D', m_seq, field}, m_session.checkType, m_session.eol,
                                             m_session.npad, m_session.padc);
        out(wire);
        made += wire.size();
        m_seq = next(m_seq);
        host().progress(m_sent, m_outgoing.size);
        host().status(Transferring);
    }
}

bool KermitEngine::endOfFile(const QByteArray& field, qint64 now)
{
    if (!field.isEmpty() || !m_eof)
        return false;
    m_state = State::SendEof;
    m_fileComplete = true;
    sendPacket(Packet{'Z', m_seq, QByteArray()}, now);
    return true;
}

void KermitEngine::streamBroken(const QString& why)
{
    sendError(why);
    fail(Aborted, why);
}

void KermitEngine::skipFile(qint64 now, bool batch)
{
    host().status(Skipping);
    host().closeOutgoing(false);
    m_stopBatch = batch;
    m_state = State::SendEof;
    sendPacket(Packet{'Z', m_seq, "D"}, now);
}

bool KermitEngine::endOnly() const
{
    if (m_dir == Direction::Receive)
        return m_state == State::RecvFile && !m_fileOpen && filesDone() > 0;
    return m_state == State::SendBreak;
}

std::unique_ptr<Engine> makeKermitEngine(Direction dir, Host& host)
{
    return std::make_unique<KermitEngine>(dir, host);
}

}  // namespace Xfer
