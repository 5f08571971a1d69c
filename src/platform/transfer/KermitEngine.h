#pragma once
// Kermit: sender and receiver engines (XferProtocol 6).
//
// Send-init negotiation (packet length, long packets, time-out, control
// prefix, 8th-bit prefix, block check 1/2/3, repeat counts, attributes),
// file header F, attributes A (size and date), data D, end of file Z,
// end of batch B and error E. Data packets may travel in a sliding window
// when both sides offer one (Options::window); the other packets always
// wait for their acknowledgement. A 7-bit line is recognised by parity bits
// on the other side's send-init packets (or set with Options::sevenBit);
// 8th-bit prefixing is then asked for and the parity bit is stripped from
// every received byte.
//
// The receiver hands the file over ("Preparing File") at the attribute
// packet, so the size and date are known, or at the first data packet when
// the sender sends no attributes. Kermit has no way for the receiver to ask
// for the rest of a file: a Resume answer keeps the bytes that are there and
// drops as many from the start of the data.
//
// Recovery: a packet that fails its check, or that stops half-way, is
// answered at once (the receiver sends a NAK for the packet it expects, the
// sender sends its packet again) instead of waiting for the full time-out.
//
// Streaming: when both send-inits say so ("what am I"), the data packets go
// one after another without acknowledgements (and without a window); the
// other packets are still acknowledged. Streaming has no way back: a
// damaged or missing data packet ends the transfer with an error packet,
// as it does between two other Kermits that stream.
#include "KermitCodec.h"
#include "XferEngine.h"

#include <deque>
#include <map>

namespace Xfer {

class KermitEngine : public Engine {
public:
    struct Options {
        int timeoutSecs = 7;      // how long the other side should wait for us
        int maxRetries = 10;      // tries of one packet
        int initRetries = 20;     // tries while waiting for the other side to start
        int packetLength = 4096;  // longest packet we send or take (long packets)
        int checkType = 3;        // block check we ask for
        bool sevenBit = false;    // the line carries 7 data bits (parity)
        int gapMs = 1000;         // silence inside a packet that counts as a broken packet
        int window = 8;           // sliding window offered (1: stop and wait)
        bool streaming = true;    // streaming offered
    };

    KermitEngine(Direction dir, Host& host, const Options& options);
    KermitEngine(Direction dir, Host& host) : KermitEngine(dir, host, Options()) {}

    void start(qint64 now) override;
    using Engine::feed;
    void feed(const char* data, qint64 n, qint64 now) override;
    void tick(qint64 now, qint64 queued) override;
    bool streaming() const override;
    qint64 nextTick(qint64 now) const override;
    qint64 awaiting() const override { return m_reader.awaiting(); }
    void cancel(qint64 now) override;

    // What was agreed with the other side (valid once the send-init exchange is done).
    const KermitCodec::Session& session() const { return m_session; }
    bool sevenBit() const { return m_sevenBit; }

protected:
    // Receiver: between files once one arrived whole; sender: every file
    // went, only the break packet is left.
    bool endOnly() const override;

private:
    enum class State {
        // receiver
        RecvInit, RecvFile, RecvData,
        // sender
        SendInit, SendFile, SendAttr, SendData, SendEof, SendBreak,
        Done,
    };

    void onPacket(const KermitCodec::Packet& p, qint64 now);
    void onBadPacket(qint64 now);
    void onTimeout(qint64 now);

    // receiver
    void recvPacket(const KermitCodec::Packet& p, qint64 now);
    void handOver();  // a fresh IncomingFile for the announced name
    void ack(int seq, const QByteArray& data = QByteArray());
    void nak(int seq);
    // sender
    void sendPacket(const KermitCodec::Packet& p, qint64 now);
    void resend(qint64 now);
    // The oldest packet of the window that the receiver has not
    // acknowledged goes again; false when it was tried too often (the
    // transfer has failed).
    bool repeatOldest();
    void sendPacketAck(const KermitCodec::Packet& p, qint64 now);
    void startNextFile(qint64 now);
    void sendNextData(qint64 now);
    void skipFile(qint64 now, bool batch);
    QByteArray nextDataField(bool& failed);
    bool windowed() const { return m_sessionUp && m_session.window > 1; }
    bool streamed() const { return m_sessionUp && m_session.streaming; }
    // streaming: data packets for the line while it has room; at the end
    // of the file the Z packet
    void streamData(qint64 now, qint64 queued);
    // With the file read to its end (an empty field): sends the
    // end-of-file packet and says so.
    bool endOfFile(const QByteArray& field, qint64 now);
    void streamBroken(const QString& why);
    // sliding windows (data packets only)
    void fillWindow(qint64 now);
    void windowAck(const KermitCodec::Packet& p, qint64 now);
    bool deliverData(const QByteArray& field);
    bool deliverBytes(const QByteArray& bytes);
    void recvWindowed(const KermitCodec::Packet& p, qint64 now);

    void sendError(const QString& text);
    void fail(Status step, const QString& why);
    int next(int seq) const { return (seq + 1) & 63; }
    int prev(int seq) const { return (seq + 63) & 63; }
    QByteArray encodeText(const QByteArray& text) const;
    int maxDataField() const;

    Direction m_dir;
    Options m_opt;
    State m_state;
    KermitCodec::PacketReader m_reader;
    KermitCodec::Params m_mine;
    KermitCodec::Session m_session;
    bool m_sessionUp = false;
    bool m_sevenBit = false;
    bool m_parityPending = false;  // a byte with bit 8 set came before the session

    int m_seq = 0;                  // sender: packet in flight; receiver: packet expected
    QByteArray m_lastSent;          // for resending
    int m_retries = 0;
    qint64 m_deadline = 0;          // when the current wait runs out
    qint64 m_lastByte = 0;
    bool m_dirty = false;           // bytes since the last whole packet

    // receiver: the file being announced or received
    QByteArray m_senderName;
    bool m_fileOpen = false;        // handed over and accepted
    bool m_handedOver = false;
    bool m_skipping = false;
    qint64 m_skipBytes = 0;         // bytes already in the file (resume): dropped from the data
    qint64 m_received = 0;
    IncomingFile m_incoming;

    // sender
    OutgoingFile m_outgoing;
    QByteArray m_readBuf;
    int m_readPos = 0;
    bool m_eof = false;
    qint64 m_sent = 0;
    bool m_stopBatch = false;
    bool m_fileComplete = false;   // Z sent for a whole file
    struct InFlight {
        int seq;
        QByteArray wire;
        bool acked = false;
        int retries = 0;
    };
    std::deque<InFlight> m_win;     // sender: data packets not yet acknowledged
    int m_nextSeq = 0;              // sender: sequence of the next new packet
    std::map<int, QByteArray> m_rbuf;  // receiver: data packets that came ahead of the one expected
    int m_nakedBase = -1;           // receiver: the expected packet was asked for again
};

std::unique_ptr<Engine> makeKermitEngine(Direction dir, Host& host);

}  // namespace Xfer
