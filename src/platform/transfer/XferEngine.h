#pragma once
// File-transfer framework of the serial control: the protocol engines.
//
// How it fits together
// - An Engine is a byte-driven state machine for one protocol and one
//   direction. It does no I/O of its own: the driver hands it received bytes
//   with feed(), calls tick() from a timer (time-outs, retries, and more data
//   for a streaming sender), and sends whatever takeOutput() holds. Every
//   call passes the current time in milliseconds of a monotonic clock, so a
//   test drives the clock by hand. XferDriver (XferDriver.h) does this over a
//   link (the control's port, a tty in the xfer tool, a pipe in a test).
// - An engine reaches files only through Host: the next file to send and its
//   bytes, the incoming file's header and its data. XferFileHost
//   (XferFileHost.h) is the host on real files in a folder.
// - Steps: the engine reports the transfer status through Host::status()
//   with the Status values (1 waiting for next file, 2 preparing file,
//   3 starting, 4 transferring, 5 skipping, 6 aborted, 7 file transferred,
//   8 lost carrier, 9 time-out) and ends with 0 (successful) or -1
//   (unsuccessful); finished() and result() tell the same afterwards.
// - The "Preparing File" hand-over: a receiving engine calls
//   Host::incoming() with the sender's name already reduced to a safe base
//   name (safeFileName), the size (-1 when not given) and the date (invalid
//   when not given). The host answers Receive, Resume (it sets resumeFrom to
//   the existing length), Skip or Cancel; only after Receive or Resume does
//   the host open the file, so a skipped or cancelled file is never touched.
//   A partly received file keeps what arrived, so that resume can continue.
// - cancel() sends the protocol's abort sequence and ends with 6 then -1;
//   carrierLost() ends at once with 8 then -1, unless every file is already
//   complete and only the closing exchange is left (endOnly()): then it
//   ends with 0, as the far end often hangs up right after a good transfer. Every wait of an engine has a
//   time-out; one that runs out ends with 9 then -1.
// - Waking up: the driver ticks an engine at the time nextTick() names (its
//   next time-out) rather than on a fixed beat, tops a streaming sender up
//   when the line has taken what it had, and lets the line collect the
//   bytes awaiting() names (the rest of a frame) before it wakes the engine.
// - A new protocol: derive from Engine, add a case to makeEngine().
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <memory>

namespace Xfer {

// Transfer status steps (the control's XferStatus).
enum Status : short {
    Unsuccessful = -1, Successful = 0,
    WaitingForFile = 1, PreparingFile = 2, Starting = 3, Transferring = 4, Skipping = 5,
    Aborted = 6, FileTransferred = 7, LostCarrier = 8, TimedOut = 9,
};

// Protocol numbers (the control's XferProtocol).
enum Protocol : short {
    XmodemChecksum = 0, XmodemCRC = 1, Xmodem1K = 2, YmodemBatch = 3, YmodemG = 4,
    Zmodem = 5, Kermit = 6, CompuServeBPlus = 7,
};

enum class Direction { Send, Receive };

// Answer to the "Preparing File" hand-over.
enum class Answer { Receive, Resume, Skip, Cancel };

// A file the sender announces.
struct IncomingFile {
    QByteArray senderName;   // as the sender gave it (may be empty: Xmodem)
    QString name;            // safe base name of it (safeFileName)
    qint64 size = -1;        // -1: not given
    QDateTime modified;      // invalid: not given
    qint64 resumeFrom = 0;   // set by the host on Resume: bytes already there
    // Set by the engine: the protocol can continue a file from resumeFrom.
    // Without it the host takes Resume as Receive.
    bool resumable = false;
};

// A file to send.
struct OutgoingFile {
    QString name;            // base name as it goes to the receiver
    qint64 size = 0;
    QDateTime modified;      // invalid: unknown
};

class Host {
public:
    virtual ~Host() = default;
    // A transfer status step (not 0/-1: those come through finished()).
    virtual void status(Status step) = 0;
    // Bytes of the current file done so far (total -1 when unknown).
    virtual void progress(qint64 done, qint64 total) { (void)done; (void)total; }
    // An error the protocol recovered from, or why it gave up.
    virtual void note(const QString& text) { (void)text; }

    // Receiving: the hand-over, which is step 2 itself (the host reports it);
    // on Receive or Resume the file is open after it.
    virtual Answer incoming(IncomingFile& file) = 0;
    virtual bool write(const char* data, qint64 n) = 0;
    // Ends the incoming file; complete: it arrived whole (the date is set).
    virtual void closeIncoming(bool complete) = 0;
    // Reads back bytes of the incoming file (a resumed CompuServe B+
    // download checks the part it has); -1 when the host cannot.
    virtual qint64 readBack(qint64 position, char* buffer, qint64 max)
    {
        (void)position; (void)buffer; (void)max;
        return -1;
    }

    // Sending: the next file (false: no more); it is open after it, and the
    // host has reported step 2 for it.
    virtual bool nextOutgoing(OutgoingFile& file) = 0;
    // The receiver names the file it wants (a CompuServe B+ upload), as a
    // safe base name: with no file of its own left to send, the host may
    // take it for the next nextOutgoing().
    virtual void requested(const QString& name) { (void)name; }
    virtual qint64 read(char* buffer, qint64 max) = 0;   // -1 on error
    virtual bool seek(qint64 position) = 0;
    virtual void closeOutgoing(bool complete) = 0;
};

class Engine {
public:
    explicit Engine(Host& host) : m_host(host) {}
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    virtual void start(qint64 now) = 0;
    virtual void feed(const char* data, qint64 n, qint64 now) = 0;
    void feed(const QByteArray& bytes, qint64 now) { feed(bytes.constData(), bytes.size(), now); }
    // Timer: time-outs and retries; a streaming sender adds data while the
    // driver's queue is short (queued: bytes sent but not yet on the line).
    virtual void tick(qint64 now, qint64 queued) = 0;
    // The user's cancel: abort sequence, status 6, then -1.
    virtual void cancel(qint64 now);
    // The carrier went down: status 8, then -1; nothing more is sent. With
    // every file complete and only the goodbye left it ends with 0.
    void carrierLost();
    // When tick() has something to do next (a time-out, a retry), on the
    // clock of the calls; ticking earlier does no harm. The default keeps a
    // tenth of a second's beat.
    virtual qint64 nextTick(qint64 now) const { return now + 100; }
    // How many more bytes the engine can take before any of them needs an
    // answer or a look (the rest of a frame whose length it knows): the
    // line may collect them before the engine is woken. 1: every byte counts.
    virtual qint64 awaiting() const { return 1; }

    // Bytes to send now (the engine forgets them).
    QByteArray takeOutput() { QByteArray b; b.swap(m_out); return b; }
    bool hasOutput() const { return !m_out.isEmpty(); }
    // True while the engine would send more if the line could take it.
    virtual bool streaming() const { return false; }
    // How many bytes a streaming sender keeps queued ahead of the line: about
    // a second's worth, so a cancel or a resend request is not stuck behind
    // a long queue on a slow line (set by the driver from its link).
    void setStreamAhead(qint64 bytes) { m_streamAhead = std::max<qint64>(256, bytes); }
    qint64 streamAhead() const { return m_streamAhead; }

    bool finished() const { return m_finished; }
    short result() const { return m_result; }           // 0 or -1 when finished
    QString message() const { return m_message; }      // why it failed
    int errors() const { return m_errors; }
    int filesDone() const { return m_filesDone; }

protected:
    void out(const char* p, qint64 n) { m_out.append(p, n); }
    void out(const QByteArray& b) { m_out.append(b); }
    void out(char c) { m_out.append(c); }
    // Ends the transfer: on failure the step (6, 8, 9) is reported first.
    void finish(bool ok, Status failStep = Unsuccessful, const QString& why = QString());
    void error(const QString& text);
    Host& host() { return m_host; }
    void fileDone() { ++m_filesDone; }
    // True while every file is complete (received whole, or acknowledged by
    // the receiver) and the engine only waits for the end of the session:
    // the sender's closing "OO", the batch end, the last acknowledgement.
    virtual bool endOnly() const { return false; }

private:
    Host& m_host;
    QByteArray m_out;
    bool m_finished = false;
    short m_result = 0;
    QString m_message;
    int m_errors = 0;
    int m_filesDone = 0;
    qint64 m_streamAhead = 16384;
};

// The engine for a protocol number and direction; null when not built.
std::unique_ptr<Engine> makeEngine(short protocol, Direction dir, Host& host);

// A sender's file name reduced to a safe base name: the part after the last
// "/" or "\", without control characters, read as UTF-8 when it is valid
// UTF-8 and else in the ANSI code page (Windows-1252), cut to its last 255
// bytes on a character boundary; "", "." and ".." give "UNNAMED".
QString safeFileName(const QByteArray& senderName);

// Protocol names as the script language spells them, in lower case
// ("zmodem"); -1 for an unknown name.
short protocolFromName(const QString& name);
QString protocolName(short protocol);

// The text shown for a status step ("Transferring"); "" for an unknown step.
const char* statusText(Status s);

}  // namespace Xfer
