#include "BPlusEngine.h"

#include <QList>
#include <algorithm>

namespace Xfer {

using namespace BPlusCodec;

// ================================================================= common

BPlusBase::BPlusBase(Direction dir, Host& host, const Options& options)
    : Engine(host), m_dir(dir), m_opt(options)
{
    resetSession();
}

void BPlusBase::resetSession()
{
    // Until the transport parameters are agreed: standard checksum, the
    // default quoting set, 512-byte blocks, one packet at a time.
    m_agreed = Agreed();
    m_reader.setCrc(false);
    m_seq = '0';
    m_dataBody = 0;
}

void BPlusBase::closeFiles()
{
    if (m_fileOpen)
        host().closeIncoming(false);
    if (m_outOpen)
        host().closeOutgoing(false);
    m_fileOpen = m_outOpen = false;
}

void BPlusBase::completeReceive()
{
    host().closeIncoming(true);
    m_fileOpen = false;
    host().status(FileTransferred);
    fileDone();
    finish(true);
}

bool BPlusBase::completeSend()
{
    if (!allAcked())
        return false;
    host().closeOutgoing(true);
    m_outOpen = false;
    host().status(FileTransferred);
    fileDone();
    finish(true);
    return true;
}

void BPlusBase::useAgreed(const Agreed& a)
{
    m_agreed = a;
    m_reader.setCrc(a.crc);
}

void BPlusBase::sendPacket(char type, const QByteArray& body, qint64 now)
{
    m_seq = nextSeq(m_seq);
    // The transport parameters always travel fully quoted with the checksum.
    const QByteArray wire = type == '+' ? encodePacket(m_seq, type, body, false, QuoteSet::all())
                                        : encodePacket(m_seq, type, body, m_agreed.crc, m_agreed.quote);
    m_outq.push_back(Out{m_seq, wire});
    if (!m_resync)
        out(wire);
    if (m_outq.size() == 1) {
        m_retries = 0;
        m_deadline = now + m_opt.ackTimeoutMs;
    }
}

void BPlusBase::sendNak()
{
    out(NAK);
    m_nakSent = true;
}

void BPlusBase::feed(const char* data, qint64 n, qint64 now)
{
    for (qint64 i = 0; i < n && !finished(); ++i) {
        m_lastByte = now;
        switch (m_reader.feed(data[i])) {
        case Reader::Event::None:
            break;
        case Reader::Event::Packet:
            takePacket(now);
            break;
        case Reader::Event::BadPacket:
            error(QStringLiteral("Bad packet"));
            if (!m_nakSent && m_outq.empty())
                sendNak();
            break;
        case Reader::Event::Ack:
            onAck(m_reader.seq(), now);
            break;
        case Reader::Event::Wait:
            m_deadline = now + std::max(m_opt.ackTimeoutMs, m_opt.recvTimeoutMs);
            break;
        case Reader::Event::Enq:
            // The sender starts over from our answer: a packet that fails
            // after this is refused again.
            m_nakSent = false;
            onEnq(now);
            break;
        case Reader::Event::Nak:
            if (!m_outq.empty()) {
                error(QStringLiteral("Packet refused"));
                startResync(now);
            }
            break;
        case Reader::Event::PlusPlus:
            onPlusPlus(now);
            break;
        case Reader::Event::PanicAbort:
            fail(Aborted, QStringLiteral("The other side aborted the transfer"));
            break;
        }
    }
}

void BPlusBase::takePacket(qint64 now)
{
    const char seq = m_reader.seq();
    const char type = m_reader.type();
    if (type == 'F') {
        // A failure may come at any time, whatever its sequence.
        m_seq = seq;
        onPacket(type, m_reader.body(), now);
        return;
    }
    if (seq == nextSeq(m_seq)) {
        m_seq = seq;
        m_nakSent = false;
        m_retries = 0;
        m_deadline = now + m_opt.recvTimeoutMs;
        if (type == 'N')
            m_dataBody = static_cast<int>(m_reader.body().size());
        onPacket(type, m_reader.body(), now);
    } else if (seq == m_seq && m_outq.empty()) {
        out(ack(seq));  // our acknowledgement was lost: say it again
    } else if (!m_nakSent && m_outq.empty()) {
        error(QStringLiteral("Packet out of sequence"));
        sendNak();
    }
}

void BPlusBase::onAck(char seq, qint64 now)
{
    if (m_outq.empty())
        return;
    auto it = std::find_if(m_outq.begin(), m_outq.end(), [&](const Out& o) { return o.seq == seq; });
    if (m_resync) {
        if (it != m_outq.end())
            m_outq.erase(m_outq.begin(), it + 1);
        if (m_resyncLast == seq) {
            // Two equal answers to our ENQs: the other side's true position.
            m_resync = false;
            for (const Out& o : m_outq)
                out(o.wire);
            m_deadline = now + m_opt.ackTimeoutMs;
            if (m_outq.empty() || windowOpen())
                onAcked(now);
            return;
        }
        m_resyncLast = seq;
        return;
    }
    if (it == m_outq.end())
        return;  // an old acknowledgement
    m_outq.erase(m_outq.begin(), it + 1);
    m_retries = 0;
    m_deadline = now + m_opt.ackTimeoutMs;
    onAcked(now);
}

void BPlusBase::startResync(qint64 now)
{
    if (++m_retries > m_opt.maxRetries) {
        fail(TimedOut, QStringLiteral("Too many retries"));
        return;
    }
    m_resync = true;
    m_resyncLast = 0;
    out(QByteArray(2, ENQ));
    m_deadline = now + m_opt.ackTimeoutMs;
}

void BPlusBase::tick(qint64 now, qint64 queued)
{
    if (finished())
        return;
    if (m_reader.inPacket() && now - m_lastByte >= m_opt.gapMs) {
        // A packet that stopped half-way.
        m_reader.reset();
        error(QStringLiteral("Packet cut short"));
        if (!m_nakSent && m_outq.empty())
            sendNak();
    }
    if (queued > 0) {
        m_deadline = std::max(m_deadline, now + m_opt.ackTimeoutMs);
        return;
    }
    if (now < m_deadline)
        return;
    if (m_failing) {
        m_outq.clear();
        finish(m_failOk, m_failStep, m_failWhy);
        return;
    }
    if (!m_outq.empty()) {
        error(QStringLiteral("No acknowledgement"));
        startResync(now);
        return;
    }
    onIdleTimeout(now);
}

qint64 BPlusBase::nextTick(qint64 now) const
{
    qint64 due = m_deadline;
    if (m_reader.inPacket())
        due = std::min(due, m_lastByte + m_opt.gapMs);
    // The wait for an answer counts from when our packets have left the
    // line's queue (tick() moves it on while they are still there): with
    // packets out, look every tenth of a second.
    if (!m_outq.empty())
        due = std::min(due, now + 100);
    return due;
}

void BPlusBase::onIdleTimeout(qint64 now)
{
    error(QStringLiteral("Time-out"));
    if (++m_retries > m_opt.maxRetries) {
        fail(TimedOut, QStringLiteral("Timed out waiting for the other side"));
        return;
    }
    sendNak();
    m_deadline = now + m_opt.recvTimeoutMs;
}

void BPlusBase::failWith(char code, const QString& text, qint64 now, bool ok, Status step, const QString& why)
{
    m_outq.clear();
    m_resync = false;
    sendPacket('F', QByteArray(1, code) + text.toLatin1(), now);
    m_failing = true;
    m_failOk = ok;
    m_failStep = step;
    m_failWhy = why;
    m_deadline = now + m_opt.ackTimeoutMs;
}

void BPlusBase::fail(Status step, const QString& why)
{
    m_outq.clear();
    finish(false, step, why);
}

// ================================================================= terminal

BPlusBase::Options BPlusTerminal::defaultOptions()
{
    Options o;
    TransportParams& p = o.params;
    p.ws = 2;   // we send up to two packets ahead
    p.wr = 2;   // and take as many
    p.bs = 8;   // 1024-byte blocks
    p.cm = 1;   // CRC-16
    p.dq = 1;
    p.tl = 0;
    p.q = QuoteSet::defaults().mask();
    p.dr = 1;   // download resume; a failed check ends the transfer
    p.ur = 0;
    p.fi = 0;
    return o;
}

BPlusTerminal::BPlusTerminal(Direction dir, Host& host, const Options& options)
    : BPlusBase(dir, host, options)
{
}

void BPlusTerminal::start(qint64 now)
{
    host().status(WaitingForFile);
    expect(now + m_opt.startTimeoutMs);
}

void BPlusTerminal::cancel(qint64)
{
    if (finished())
        return;
    if (m_state != State::WaitEnq && m_state != State::Done) {
        // Failure packet "A"; the user does not wait for its acknowledgement.
        m_seq = nextSeq(m_seq);
        out(encodePacket(m_seq, 'F', "AAborted by user", m_agreed.crc, m_agreed.quote));
    }
    closeFiles();
    m_state = State::Done;
    fail(Aborted, QStringLiteral("Cancelled"));
}

void BPlusTerminal::onEnq(qint64 now)
{
    if (m_state == State::WaitEnq || m_state == State::WaitPlus) {
        // The host starts (or starts again): answer as from terminal mode.
        resetSession();
        out(QByteArray(1, DLE) + "++" + QByteArray(1, DLE) + '0');
        m_state = State::WaitPlus;
        expect(now + m_opt.recvTimeoutMs);
        return;
    }
    sendAck();
}

void BPlusTerminal::onIdleTimeout(qint64 now)
{
    if (m_state == State::WaitEnq || m_state == State::WaitPlus) {
        fail(TimedOut, QStringLiteral("The host did not start the transfer"));
        return;
    }
    BPlusBase::onIdleTimeout(now);
}

void BPlusTerminal::onPacket(char type, const QByteArray& body, qint64 now)
{
    if (type == 'F') {
        sendAck();
        if (m_failing) {
            // Both sides failed at once: ours stands.
            finish(m_failOk, m_failStep, m_failWhy);
            return;
        }
        closeFiles();
        m_state = State::Done;
        const QString why = QString::fromLatin1(body.mid(1));
        const QString code = QString(QLatin1Char(body.isEmpty() ? '?' : body[0]));
        fail(Aborted, QStringLiteral("The host failed the transfer (%1)%2")
                          .arg(code, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return;
    }
    if (m_failing) {
        sendAck();
        return;
    }
    switch (m_state) {
    case State::WaitPlus:
        if (type != '+') {
            sendAck();
            return;
        }
        sendAck();
        m_pending = negotiate(m_opt.params, TransportParams::decode(body));
        sendPacket('+', m_opt.params.encode(), now);
        m_state = State::PlusSent;
        return;
    case State::WaitT:
        if (type == '+') {  // the host sends its parameters again
            sendAck();
            return;
        }
        if (type != 'T' || body.size() < 2) {
            sendAck();
            return;
        }
        if (body[0] == 'D') {
            download(body.mid(2), now);
        } else if (body[0] == 'U') {
            upload(body.mid(2), now);
        } else {
            sendAck();
            failWith('N', QStringLiteral("Unknown transfer request"), now, false, Aborted,
                     QStringLiteral("The host asked for an unknown transfer"));
        }
        return;
    case State::Receiving:
        sendAck();
        if (type == 'N') {
            qint64 from = 0;
            if (m_skipBytes > 0) {
                from = std::min<qint64>(m_skipBytes, body.size());
                m_skipBytes -= from;
            }
            if (from < body.size() && !host().write(body.constData() + from, body.size() - from)) {
                failWith('I', QStringLiteral("Cannot write the file"), now, false, Aborted,
                         QStringLiteral("Cannot write the file"));
                host().closeIncoming(false);
                m_fileOpen = false;
                return;
            }
            m_done += body.size();
            host().progress(m_done, m_incoming.size);
            host().status(Transferring);
        } else if (type == 'T' && body.startsWith('C')) {
            completeReceive();
            m_state = State::Done;
        }
        return;
    default:
        sendAck();
        return;
    }
}

void BPlusTerminal::download(const QByteArray& name, qint64 now)
{
    if (m_dir != Direction::Receive) {
        sendAck();
        failWith('E', QStringLiteral("No download was asked for"), now, false, Aborted,
                 QStringLiteral("The host offered a download during an upload"));
        return;
    }
    m_incoming = IncomingFile();
    m_incoming.senderName = name;
    m_incoming.name = safeFileName(name);
    // Continued by "Tr" when the host allows it, else by dropping the bytes
    // that are there already.
    m_incoming.resumable = true;
    m_skipBytes = 0;
    m_done = 0;
    const Answer answer = host().incoming(m_incoming);
    switch (answer) {
    case Answer::Cancel:
        failWith('A', QStringLiteral("Transfer canceled"), now, false, Aborted,
                 QStringLiteral("Cancelled at the file header"));
        return;
    case Answer::Skip:
        host().status(Skipping);
        failWith('A', QStringLiteral("File skipped"), now, true, Aborted, QString());
        return;
    case Answer::Resume:
    case Answer::Receive:
        break;
    }
    m_fileOpen = true;
    host().status(Starting);
    const qint64 have = m_incoming.resumeFrom;
    if (answer == Answer::Resume && have > 0 && m_agreed.dr > 0) {
        // Ask the host to go on after what we have: its length and CRC.
        std::uint16_t crc = 0xFFFF;
        qint64 pos = 0;
        bool ok = true;
        QByteArray buf(64 * 1024, 0);
        while (pos < have) {
            const qint64 n = host().readBack(pos, buf.data(), std::min<qint64>(buf.size(), have - pos));
            if (n <= 0) {
                ok = false;
                break;
            }
            crc = crc16(buf.constData(), n, crc);
            pos += n;
        }
        if (ok) {
            m_done = have;
            sendPacket('T', "r" + QByteArray::number(have) + ' ' + QByteArray::number(crc), now);
            m_state = State::ResumeSent;
            return;
        }
    }
    // Without resume the host sends the whole file: what is there already
    // is kept and the same bytes of the data are dropped.
    m_skipBytes = have;
    sendAck();
    m_state = State::Receiving;
    expect(now + m_opt.recvTimeoutMs);
}

void BPlusTerminal::upload(const QByteArray& name, qint64 now)
{
    sendAck();
    if (m_dir != Direction::Send) {
        failWith('E', QStringLiteral("No upload was asked for"), now, false, Aborted,
                 QStringLiteral("The host asked for an upload during a download"));
        return;
    }
    // The file the program named; with none, the one the host asks for.
    host().requested(safeFileName(name));
    m_outgoing = OutgoingFile();
    if (!host().nextOutgoing(m_outgoing)) {
        failWith('M', QStringLiteral("File not found"), now, false, Aborted,
                 QStringLiteral("No file to send"));
        return;
    }
    m_outOpen = true;
    m_eofSent = false;
    m_done = 0;
    host().status(Starting);
    m_state = State::Sending;
    pump(now);
}

void BPlusTerminal::pump(qint64 now)
{
    QByteArray buf;
    while (!m_eofSent && windowOpen() && !finished()) {
        buf.resize(m_agreed.blockSize);
        const qint64 n = host().read(buf.data(), buf.size());
        if (n < 0) {
            host().closeOutgoing(false);
            m_outOpen = false;
            failWith('I', QStringLiteral("Cannot read the file"), now, false, Aborted,
                     QStringLiteral("Cannot read the file"));
            return;
        }
        if (n == 0) {
            sendPacket('T', "C", now);
            m_eofSent = true;
            break;
        }
        buf.resize(n);
        sendPacket('N', buf, now);
        m_done += n;
        host().progress(m_done, m_outgoing.size);
        host().status(Transferring);
    }
}

void BPlusTerminal::onAcked(qint64 now)
{
    if (m_failing) {
        if (allAcked())
            finish(m_failOk, m_failStep, m_failWhy);
        return;
    }
    switch (m_state) {
    case State::PlusSent:
        if (allAcked()) {
            useAgreed(m_pending);
            m_state = State::WaitT;
            expect(now + m_opt.recvTimeoutMs);
        }
        return;
    case State::ResumeSent:
        if (allAcked()) {
            m_state = State::Receiving;
            expect(now + m_opt.recvTimeoutMs);
        }
        return;
    case State::Sending:
        if (m_eofSent) {
            if (completeSend())
                m_state = State::Done;
            return;
        }
        pump(now);
        return;
    default:
        return;
    }
}

std::unique_ptr<Engine> makeBPlusEngine(Direction dir, Host& host)
{
    return std::make_unique<BPlusTerminal>(dir, host);
}

// ================================================================= host

BPlusBase::Options BPlusHost::defaultOptions()
{
    Options o;
    TransportParams& p = o.params;
    p.ws = 1;
    p.wr = 1;
    p.bs = 8;
    p.cm = 1;
    p.dq = 1;
    p.q = QuoteSet::defaults().mask();
    p.dr = 1;
    o.startTimeoutMs = 3000;  // between ENQs
    return o;
}

BPlusHost::BPlusHost(Direction dir, Host& host, const Options& options, const HostOptions& hostOptions)
    : BPlusBase(dir, host, options), m_hopt(hostOptions)
{
}

void BPlusHost::start(qint64 now)
{
    out(ENQ);
    m_enqTries = 1;
    expect(now + m_opt.startTimeoutMs);
}

void BPlusHost::cancel(qint64)
{
    if (finished())
        return;
    m_seq = nextSeq(m_seq);
    out(encodePacket(m_seq, 'F', "AAborted by host", m_agreed.crc, m_agreed.quote));
    closeFiles();
    m_state = State::Done;
    fail(Aborted, QStringLiteral("Cancelled"));
}

void BPlusHost::onIdleTimeout(qint64 now)
{
    if (m_state == State::EnqSent) {
        if (++m_enqTries > m_opt.maxRetries) {
            fail(TimedOut, QStringLiteral("The terminal did not answer"));
            return;
        }
        out(ENQ);
        expect(now + m_opt.startTimeoutMs);
        return;
    }
    BPlusBase::onIdleTimeout(now);
}

void BPlusHost::onPlusPlus(qint64 now)
{
    if (m_state != State::EnqSent)
        return;
    resetSession();
    sendPacket('+', m_opt.params.encode(), now);
    m_state = State::PlusSent;
}

void BPlusHost::onPacket(char type, const QByteArray& body, qint64 now)
{
    if (type == 'F') {
        sendAck();
        if (m_failing) {
            finish(m_failOk, m_failStep, m_failWhy);
            return;
        }
        closeFiles();
        m_state = State::Done;
        fail(Aborted, QStringLiteral("The terminal failed the transfer: %1").arg(QString::fromLatin1(body)));
        return;
    }
    if (m_failing) {
        sendAck();
        return;
    }
    switch (m_state) {
    case State::WaitPlus: {
        sendAck();
        if (type != '+')
            return;
        useAgreed(negotiate(m_opt.params, TransportParams::decode(body)));
        if (m_dir == Direction::Send) {
            m_outgoing = OutgoingFile();
            if (!host().nextOutgoing(m_outgoing)) {
                failWith('M', QStringLiteral("No file"), now, false, Aborted, QStringLiteral("No file to send"));
                return;
            }
            m_outOpen = true;
            sendPacket('T', "DB" + m_outgoing.name.toUtf8(), now);
        } else {
            sendPacket('T', "UB" + m_hopt.uploadName, now);
        }
        m_state = State::TSent;
        return;
    }
    case State::TSent:
        if (type == 'T' && body.startsWith('r') && m_dir == Direction::Send) {
            // The terminal resumes: this packet stands for the acknowledgement of "TD".
            dropOutstanding();
            sendAck();
            resume(body.mid(1), now);
            return;
        }
        sendAck();
        return;
    case State::Receiving:
        sendAck();
        if (type == 'N') {
            if (!host().write(body.constData(), body.size())) {
                failWith('I', QStringLiteral("Cannot write"), now, false, Aborted, QStringLiteral("Cannot write"));
                return;
            }
            m_done += body.size();
            host().progress(m_done, -1);
        } else if (type == 'T' && body.startsWith('C')) {
            completeReceive();
            m_state = State::Done;
        }
        return;
    default:
        sendAck();
        return;
    }
}

void BPlusHost::resume(const QByteArray& body, qint64 now)
{
    const QList<QByteArray> parts = body.simplified().split(' ');
    bool ok1 = false, ok2 = false;
    const qint64 length = parts.size() >= 2 ? parts[0].toLongLong(&ok1) : -1;
    const uint crcWanted = parts.size() >= 2 ? parts[1].toUInt(&ok2) : 0;
    bool match = ok1 && ok2 && length >= 0 && length <= m_outgoing.size;
    if (match) {
        std::uint16_t crc = 0xFFFF;
        QByteArray buf(64 * 1024, 0);
        qint64 pos = 0;
        host().seek(0);
        while (pos < length) {
            const qint64 n = host().read(buf.data(), std::min<qint64>(buf.size(), length - pos));
            if (n <= 0)
                break;
            crc = crc16(buf.constData(), n, crc);
            pos += n;
        }
        match = pos == length && crc == crcWanted;
    }
    if (!match) {
        host().closeOutgoing(false);
        m_outOpen = false;
        failWith('r', QStringLiteral("Resume failed"), now, false, Aborted, QStringLiteral("Resume check failed"));
        return;
    }
    host().note(QStringLiteral("Resuming at %1").arg(length));
    m_done = length;
    m_state = State::Sending;
    host().status(Transferring);
    pump(now);
}

void BPlusHost::pump(qint64 now)
{
    QByteArray buf;
    while (!m_eofSent && windowOpen() && !finished() && !m_failing) {
        if (m_hopt.failAfter >= 0 && m_dataPackets >= m_hopt.failAfter) {
            host().closeOutgoing(false);
            m_outOpen = false;
            failWith('E', QStringLiteral("Host processing error"), now, false, Aborted,
                     QStringLiteral("Failed on purpose"));
            return;
        }
        buf.resize(m_agreed.blockSize);
        const qint64 n = host().read(buf.data(), buf.size());
        if (n < 0) {
            failWith('I', QStringLiteral("Read error"), now, false, Aborted, QStringLiteral("Cannot read"));
            return;
        }
        if (n == 0) {
            sendPacket('T', "C", now);
            m_eofSent = true;
            return;
        }
        buf.resize(n);
        sendPacket('N', buf, now);
        ++m_dataPackets;
        m_done += n;
        host().progress(m_done, m_outgoing.size);
    }
}

void BPlusHost::onAcked(qint64 now)
{
    if (m_failing) {
        if (allAcked())
            finish(m_failOk, m_failStep, m_failWhy);
        return;
    }
    switch (m_state) {
    case State::PlusSent:
        if (allAcked()) {
            m_state = State::WaitPlus;
            expect(now + m_opt.recvTimeoutMs);
        }
        return;
    case State::TSent:
        if (!allAcked())
            return;
        if (m_dir == Direction::Send) {
            m_state = State::Sending;
            host().status(Transferring);
            pump(now);
        } else {
            m_incoming = IncomingFile();
            m_incoming.senderName = m_hopt.uploadName;
            m_incoming.name = safeFileName(m_hopt.uploadName);
            const Answer a = host().incoming(m_incoming);
            if (a == Answer::Skip || a == Answer::Cancel) {
                failWith('A', QStringLiteral("Refused"), now, false, Aborted, QStringLiteral("Refused"));
                return;
            }
            m_fileOpen = true;
            m_state = State::Receiving;
            expect(now + m_opt.recvTimeoutMs);
        }
        return;
    case State::Sending:
        if (m_eofSent) {
            if (completeSend())
                m_state = State::Done;
            return;
        }
        pump(now);
        return;
    default:
        return;
    }
}

}  // namespace Xfer
