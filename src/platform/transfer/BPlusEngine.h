#pragma once
// CompuServe B Plus engines (XferProtocol 7).
//
// BPlusTerminal is the terminal's side of a session, which the host
// (the "Initiator") always starts: the host sends ENQ, the terminal answers
// DLE + + DLE 0, the host sends its "+" transport parameters and the
// terminal answers with its own; once the host has acknowledged them both
// use the smaller window, block size and check method and the union of the
// quoting sets. The host then sends a "T" packet: "TD" offers a download
// (the terminal receives the named file, or answers "Tr" with the length and
// CRC of the part it has, to resume), "TU" asks for an upload (the terminal
// sends the file the program gave, or else the one the host names). Data
// travels in "N" packets, several ahead of their acknowledgements when the
// window allows; "TC" ends the file; "F" ends the session with a failure.
//
// BPlusHost is the host's side, for test peers and the simulated data
// service: it starts the session, offers a download (Send: the first
// outgoing file) or asks for an upload (Receive: the name in its options).
//
// A resumed download: both sides must allow download resume (DR). The
// terminal, after a "Resume" answer at "Preparing File", replies to "TD"
// with a "Tr" packet in place of the plain acknowledgement; the host checks
// the CRC of that many bytes of its file and goes on from there, or fails
// the transfer with "Fr" when they differ.
#include "BPlusCodec.h"
#include "XferEngine.h"

#include <deque>

namespace Xfer {

class BPlusBase : public Engine {
public:
    struct Options {
        int ackTimeoutMs = 5000;     // wait for an acknowledgement
        int recvTimeoutMs = 10000;   // wait for the next packet
        int startTimeoutMs = 60000;  // wait for the other side to begin
        int maxRetries = 10;
        int gapMs = 1000;            // silence inside a packet that counts as a broken packet
        BPlusCodec::TransportParams params;  // what we offer
    };

    BPlusBase(Direction dir, Host& host, const Options& options);

    using Engine::feed;
    void feed(const char* data, qint64 n, qint64 now) override;
    void tick(qint64 now, qint64 queued) override;
    // Woken at the next time-out, when a packet under way has been silent
    // too long, and while packets of ours await their answer.
    qint64 nextTick(qint64 now) const override;
    // Inside a data packet: the rest of a packet as long as the one before.
    // The last packet of a file is shorter; the driver's short quiet takes it.
    qint64 awaiting() const override { return m_reader.awaiting(m_dataBody); }

    const BPlusCodec::Agreed& agreed() const { return m_agreed; }

protected:
    // A packet taken in order (or a failure packet, whatever its sequence).
    // The engine sends the acknowledgement itself with sendAck().
    virtual void onPacket(char type, const QByteArray& body, qint64 now) = 0;
    // Everything sent so far is acknowledged, or the window has room again.
    virtual void onAcked(qint64 now) = 0;
    virtual void onEnq(qint64 now) { (void)now; sendAck(); }
    virtual void onPlusPlus(qint64 now) { (void)now; }
    // A wait ran out with nothing outstanding.
    virtual void onIdleTimeout(qint64 now);

    void sendPacket(char type, const QByteArray& body, qint64 now);
    void sendAck() { out(BPlusCodec::ack(m_seq)); }
    void sendNak();
    bool windowOpen() const { return !m_resync && static_cast<int>(m_outq.size()) <= m_agreed.sendAhead; }
    bool allAcked() const { return m_outq.empty(); }
    void dropOutstanding() { m_outq.clear(); m_resync = false; }
    void expect(qint64 deadline) { m_deadline = deadline; }
    // Sends a failure packet and ends once it is acknowledged (or after a
    // short wait): with success when ok (a skipped file), else with step.
    void failWith(char code, const QString& text, qint64 now, bool ok, Status step, const QString& why);
    void fail(Status step, const QString& why);
    void useAgreed(const BPlusCodec::Agreed& a);
    void resetSession();
    // Closes the files in hand as not completed.
    void closeFiles();
    // After the end of the file went out: once everything is acknowledged
    // the file is closed as complete and the transfer ends well.
    bool completeSend();
    // The end of the incoming file arrived: it is complete and the transfer ends well.
    void completeReceive();

    Direction m_dir;
    Options m_opt;
    BPlusCodec::Reader m_reader;
    BPlusCodec::Agreed m_agreed;      // in force
    BPlusCodec::Agreed m_pending;     // agreed, in force after the acknowledgement
    char m_seq = '0';                 // last sequence sent or taken
    bool m_failing = false;
    bool m_failOk = false;
    Status m_failStep = Aborted;
    QString m_failWhy;
    int m_retries = 0;

    // The file in hand, either side.
    IncomingFile m_incoming;
    bool m_fileOpen = false;
    OutgoingFile m_outgoing;
    bool m_outOpen = false;
    bool m_eofSent = false;
    qint64 m_done = 0;

private:
    void onAck(char seq, qint64 now);
    void startResync(qint64 now);
    void takePacket(qint64 now);

    struct Out { char seq; QByteArray wire; };
    std::deque<Out> m_outq;
    bool m_resync = false;
    char m_resyncLast = 0;
    bool m_nakSent = false;
    qint64 m_deadline = 0;
    qint64 m_lastByte = 0;
    int m_dataBody = 0;   // body of the last data packet taken
};

class BPlusTerminal : public BPlusBase {
public:
    BPlusTerminal(Direction dir, Host& host, const Options& options);
    BPlusTerminal(Direction dir, Host& host) : BPlusTerminal(dir, host, defaultOptions()) {}
    static Options defaultOptions();

    void start(qint64 now) override;
    void cancel(qint64 now) override;

protected:
    void onPacket(char type, const QByteArray& body, qint64 now) override;
    void onAcked(qint64 now) override;
    void onEnq(qint64 now) override;
    void onIdleTimeout(qint64 now) override;

private:
    enum class State { WaitEnq, WaitPlus, PlusSent, WaitT, ResumeSent, Receiving, Sending, Done };
    void download(const QByteArray& name, qint64 now);
    void upload(const QByteArray& name, qint64 now);
    void pump(qint64 now);

    State m_state = State::WaitEnq;
    qint64 m_skipBytes = 0;
};

class BPlusHost : public BPlusBase {
public:
    struct HostOptions {
        QByteArray uploadName;   // Receive: the name the host asks the terminal for
        int failAfter = -1;      // Send: fail the transfer after this many data packets
    };
    BPlusHost(Direction dir, Host& host, const Options& options, const HostOptions& hostOptions);
    static Options defaultOptions();

    void start(qint64 now) override;
    void cancel(qint64 now) override;

protected:
    void onPacket(char type, const QByteArray& body, qint64 now) override;
    void onAcked(qint64 now) override;
    void onPlusPlus(qint64 now) override;
    void onIdleTimeout(qint64 now) override;

private:
    enum class State { EnqSent, PlusSent, WaitPlus, TSent, Sending, Receiving, Done };
    void pump(qint64 now);
    void resume(const QByteArray& body, qint64 now);

    HostOptions m_hopt;
    State m_state = State::EnqSent;
    int m_enqTries = 0;
    int m_dataPackets = 0;
};

std::unique_ptr<Engine> makeBPlusEngine(Direction dir, Host& host);

}  // namespace Xfer
