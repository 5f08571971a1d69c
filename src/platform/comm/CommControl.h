#pragma once
// The serial communications control: one serial port, the terminal screen
// that shows it, its file transfers and its own capture file, with the
// members and events the programs use.
//
// The class is one widget; its work is split by concern into separate
// files, each with its own private part:
//   CommControlPort.cpp      the port: settings, lines, buffers, events 2..6, 1001..1010
//   CommControlScreen.cpp    the terminal screen, emulations, keys, capture
//   CommControlTransfer.cpp  the file transfers and event 100, automatic Zmodem (event 8)
// Received bytes come in through portBytesArrived(), which hands them to the
// running transfer first, then to the screen/input buffer and the capture.
//
// Conventions: a legacy property is a getter named as it stands and a setter
// "set" + name. A setter the legacy control refused with an error returns
// false and leaves the reason in LastError(); the value is then unchanged.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <memory>

class CommPortSide;
class CommScreenSide;
class CommTransferSide;

class CommControl : public QWidget {
    Q_OBJECT
public:
    // Event codes of the communications event.
    enum EventCode : short {
        comEvSend = 1, comEvReceive = 2, comEvCTS = 3, comEvDSR = 4, comEvCD = 5, comEvRing = 6,
        comEvEOF = 7, comEvZmodemStart = 8, comEvXferStatus = 100,
        comEventBreak = 1001, comEventCTSTO = 1002, comEventDSRTO = 1003, comEventFrame = 1004,
        comEventRxTimeout = 1005, comEventOverrun = 1006, comEventCDTO = 1007, comEventRxOver = 1008,
        comEventTxFull = 1010,
    };
    // Transfer protocols (XferProtocol).
    enum Protocol : short {
        XmodemChecksum = 0, XmodemCRC = 1, Xmodem1K = 2, YmodemBatch = 3, YmodemG = 4,
        Zmodem = 5, Kermit = 6, CompuServeBPlus = 7,
    };

    explicit CommControl(QWidget* parent = nullptr);
    ~CommControl() override;

    // Text of the last error a member raised (empty when none).
    QString LastError() const { return m_lastError; }

    // ---- identity and port (CommControlPort.cpp) ----
    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    short CommPort() const;
    bool setCommPort(short port);              // 1..16; refused while open
    QString DevicePath() const;                // device the port number maps to (AppPaths::ComDevicePath)
    void setDevicePath(const QString& path);   // explicit device (tools, tests); setCommPort clears it
    QString Settings() const;
    bool setSettings(const QString& settings); // "2400,N,8,1"
    bool PortOpen() const;
    bool setPortOpen(bool open);
    short Handshaking() const;
    bool setHandshaking(short mode);           // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    bool DTREnable() const;
    void setDTREnable(bool on);
    bool RTSEnable() const;
    void setRTSEnable(bool on);
    // Modem lines. A device whose lines cannot be read (a pseudo-terminal,
    // some USB adapters) reports no carrier, CTS or DSR and never raises
    // the line events 3, 4, 5 and 6; ModemLinesReadable() tells which.
    bool CDHolding() const;
    bool CTSHolding() const;
    bool DSRHolding() const;
    bool ModemLinesReadable() const;
    // True once the carrier has been low at some reading since the port
    // was opened: only then does a carrier tell of a call. A modem set to
    // hold the carrier on (AT&C0) never drops it.
    bool CarrierSeenLow() const;
    int InBufferCount() const;
    void setInBufferCount(int n);              // 0 empties the input buffer
    QString Input();                           // reads waiting data (InputLen bytes, 0 = all)
    QByteArray InputBytes();                   // the same, as bytes
    short InputLen() const;
    void setInputLen(short n);
    bool setOutput(const QString& text);       // sends text (each character one byte, Latin-1)
    bool setOutputBytes(const QByteArray& bytes);
    int OutBufferCount() const;
    void setOutBufferCount(int n);             // 0 drops unsent data
    short AutoProcess() const;
    void setAutoProcess(short on);
    short RThreshold() const;
    void setRThreshold(short n);
    // The event code of the communications event being delivered.
    short CommEvent() const { return m_commEvent; }

    // ---- terminal screen (CommControlScreen.cpp) ----
    void setDisp(const QString& text);         // shows text without sending it
    void setDispBytes(const QByteArray& bytes);
    QString Text() const;                      // screen as text, rows ended by CR LF
    void setText(const QString& text);         // empty text clears the screen
    short CursorRow() const;
    short CursorColumn() const;
    QString SelText() const;
    int SelLength() const;
    void setSelLength(int n);                  // 0 clears the selection
    short Emulation() const;
    void setEmulation(short e);                // 1 TTY, 2 ANSI-BBS, 3 VT-52, 4 VT-100
    short Backspace() const;
    void setBackspace(short b);
    short Echo() const;
    void setEcho(short e);
    short ForeColor() const;
    void setForeColor(short c);                // 0..15
    short BackColor() const;
    void setBackColor(short c);
    short ColorFilter() const;
    void setColorFilter(short f);              // 0..2
    short Rows() const;
    void setRows(short r);
    short Columns() const;
    void setColumns(short c);
    short ScrollRows() const;
    void setScrollRows(short r);               // scroll-back rows, 1..8192
    QString Font() const;
    bool setFont(const QString& family);       // refused when no such font is installed
    double FontSize() const;
    void setFontSize(double points);
    bool FontBold() const;
    void setFontBold(bool on);
    bool FontItalic() const;
    void setFontItalic(bool on);
    short CursorType() const;
    void setCursorType(short t);
    short AutoSize() const;
    void setAutoSize(short a);
    short AutoScroll() const;
    void setAutoScroll(short a);
    // The 16 colours that colour numbers 0..15 stand for.
    void setPaletteColor(int index, QRgb rgb);
    QRgb PaletteColor(int index) const;

    // ---- capture (CommControlScreen.cpp) ----
    short CaptureMode() const;
    void setCaptureMode(short mode);           // 0 standard, 1 binary, 2 visible
    QString CaptureFilename() const;
    bool setCaptureFilename(const QString& name);  // a name starts, empty text ends

    // ---- transfers (CommControlTransfer.cpp) ----
    short XferProtocol() const;
    bool setXferProtocol(short p);             // 0..7
    short XferStatusDialog() const;
    void setXferStatusDialog(short on);
    bool setDownload(const QString& name);     // starts a receive, returns at once
    bool setUpload(const QString& names);      // starts a send, returns at once
    // Several files to send as one batch (names kept whole, blanks allowed).
    bool setUploadList(const QStringList& names);
    short XferStatus() const;
    void setXferStatus(short s);               // 10 resume, 5 skip, 6 cancel at "Preparing File"
    QString XferFileName() const;              // name the received file is stored under
    void setXferFileName(const QString& name);
    QDateTime XferFileDateTime() const;        // the incoming file's date and time
    qint64 XferFileSize() const;               // -1 when the sender gave none
    bool XferActive() const;
    void CancelTransfer();
    bool AutoZmodem() const;
    void setAutoZmodem(bool on);               // event 8 on a Zmodem start

signals:
    // The communications event; CommEvent() tells which.
    void OnComm();
    // A key went down in the terminal: legacy key code and shift state
    // (bit 1 Shift, bit 2 Ctrl).
    void KeyDown(short keyCode, short shift);
    // A character was typed in the terminal.
    void KeyPress(short keyAscii);
    // The terminal asks the program to send a new line.
    void SendNewLine();
    // The terminal's bell.
    void Bell(int, int);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class CommPortSide;
    friend class CommScreenSide;
    friend class CommTransferSide;
    friend class CommControlTestSeam;   // tests reach the private hooks

    // Raises the communications event with the given code, synchronously.
    void raiseEvent(short code);
    // Bytes from the port: to the running transfer first, else to the
    // Zmodem detector, the screen or input buffer, and the capture.
    void portBytesArrived(const QByteArray& bytes);
    // Port side: queue bytes for sending; false when the port is closed.
    bool writeToPort(const QByteArray& bytes);
    // Screen side: show bytes through the emulation; feed the capture.
    void screenFeed(const QByteArray& bytes);
    void captureFeed(const QByteArray& bytes);
    // Transfer side: true when a transfer took the bytes.
    bool transferFeed(const QByteArray& bytes);
    // Transfer side: checks received data for a Zmodem start.
    void zmodemDetect(const QByteArray& bytes);
    // Port side: input buffer for the program (AutoProcess 0).
    void bufferInput(const QByteArray& bytes);
    // Port side calls it when the carrier changed, before event 5, and when
    // a port with carrier is closed (the transfer side stops on loss).
    void carrierChanged(bool on);
    // Port side calls it when the device took queued output (a streaming
    // transfer tops its queue up).
    void portBytesWritten();
    // Port side: true while output waits in the port's own buffer (the
    // device did not take it yet); the port then reports when it does.
    bool portHoldsOutput() const;
    // Port side: the device wakes the reader for this many bytes (1: for
    // any), while a transfer awaits the rest of a frame.
    void setReadBatch(int bytes);
    // Port side: while on, XON and XOFF that arrive are data, not flow
    // control (a transfer whose protocol sends them unprotected).
    void setFlowCharsAsData(bool on);
    void setLastError(const QString& text) { m_lastError = text; }

    struct PortDeleter { void operator()(CommPortSide*) const; };
    struct ScreenDeleter { void operator()(CommScreenSide*) const; };
    struct TransferDeleter { void operator()(CommTransferSide*) const; };
    std::unique_ptr<CommPortSide, PortDeleter> m_port;
    std::unique_ptr<CommScreenSide, ScreenDeleter> m_screen;
    std::unique_ptr<CommTransferSide, TransferDeleter> m_xfer;

    QString m_tag;
    QString m_lastError;
    short m_commEvent = 0;
};
