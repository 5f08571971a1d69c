#pragma once
// The engine's shared state and its small operations: the result code of the
// last operation and its message, status texts, caret notation, the port
// settings text and the recorder's step list. One user-interface thread
// touches all of it.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "ModemRecord.h"
#include "PhoneBookEntry.h"

class CommControl;

namespace RodezOdaz {

using Int16 = std::int16_t;
constexpr Int16 True16 = -1;
constexpr Int16 False16 = 0;

// Result codes (ResultCodes).
enum ResultCode : Int16 {
    CanceledByUser = -102,
    CarrierLost = -103,
    PortNotOpen = -104,
    ControlNotAccessible = -105,
    TimeoutError = -106,
    AsciiSendStalled = -107,
    FileSentOK = 100,
    FileNotFound = 101,
    ErrorReadingFile = 102,
    NoCurrentModems = 250,
    ModemDisconnected = 300,
    ModemNotDisconnected = 301,
    ModemNotOnline = 302,
    ModemInitialized = 400,
    InvalidBaudOrNoModem = 401,
    ModemOnlineCannotInit = 402,
    InvalidPortNumber = 403,
    InvalidSettings = 404,
    BaudNotSupportedByControl = 405,
    BaudNotSupportedByModem = 406,
    PortOpenedOK = 500,
    NoPortsAvailable = 501,
    SettingsInvalid = 502,
    ValidResultReturned = 600,
    NoPortSpecified = 603,
    DereridoSent = 700,
    CommandSentOK = 800,
    NoCommandSpecified = 801,
    WaitStringReceived = 900,
    WaitCapPassed = 901,
    CallerConnected = 1000,
    ScriptCompleted = 5100,
    ScriptInvalidFilename = 5101,
    ScriptInvalidPort = 5102,
    ScriptInvalidSettings = 5103,
    ScriptInvalidProtocol = 5104,
    ScriptInvalidTransferFile = 5105,
    ScriptSyntaxError = 5106,
    ScriptNotSupported = 5107,
    ScriptNoProtocol = 5109,
};

// Status codes (ScriptStatusCodes).
enum StatusCode : int {
    StInitPort = 5201, StWaitingFor = 5202, StSending = 5203, StPortSetAt = 5204,
    StCapturing = 5205, StDialing = 5206, StHangingUp = 5207, StUploading = 5208,
    StDownloading = 5209, StScriptRedial = 5210, StDialingNumber = 5301, StRedialAttempt = 5302,
    StPlainText = 0,
};

// BusyCode values.
enum BusyCodes : Int16 {
    BusyAsciiSend = -50, BusyPause = -51, BusyHangUp = -51, BusyPlaceCall = -59,
    BusySendModemCmd = -60, BusyWaitForString = -61, BusyWaitForAny = -62,
    BusyWaitForCall = -63, BusySetupModem = -64, BusyLoadPortSettings = -65,
    BusySetPortSettings = -66,
};

// Module state.
extern Int16 LastResult;
extern Int16 BusyCode;
extern Int16 CancelRequested;
// Set once the program has begun to shut down (its window closed, or a
// signal asked it to end). From then on every wait ends at once as a
// cancelled one (-102), whatever clears CancelRequested, and so do the
// pauses, the waits for a transfer and a running script, so that a handler
// waiting inside them returns and the program can end. The program's
// start clears it.
extern bool ShuttingDown;
extern Int16 EchoReceived;
extern Int16 Recording;
extern Int16 ScriptRunning;
extern Int16 FirstPortSetup;
extern CommControl* ActiveComm;
extern Int16 ConstantsReady;
extern QString PendingInput;
extern QString CR, LF, CRLF, EscChar, BackspaceChar, SpaceChar;
extern bool DialogOK;
// The one working entry shared by the phone book, its entry editor and the
// port and terminal dialogs; also holds a control's own settings while an
// entry is dialled.
extern PhoneBookEntry CurrentEntry;
// The recorder's steps, in order: (command text, argument text).
extern QList<QPair<QString, QString>> RecordedSteps;
extern int RecordTrimLength;
extern std::int32_t MaxModemNumber;
// The per-control modem table: slot i (counted from 1) is PortTags[i - 1]
// and PortModems[i - 1]. Both only grow (MWMODEM1::GetCommIndex).
extern QList<QString> PortTags;
extern QList<ModemRecord> PortModems;

// Transfer state of the transfer dialog (MWXfer), kept for the main window's
// communications event while a transfer runs.
enum TransferTypes : Int16 { XferDownload = 1, XferUpload = 2, XferSetProtocol = 3 };
extern Int16 MW_TransferType;   // the dialog's mode (TransferTypes)
extern Int16 TransferProtocol;  // protocol of the current transfer, 0..8 (8 plain text)
extern QString TransferFile;    // name typed for a receive
extern QString TransferDir;     // folder shown in the dialog, first folder of the file dialog

void SetLastResult(long long code);
Int16 GetLastResult();
QString ResultMessage();
void ShowScriptStatus(int code, const QString& text);
QString CaretToCtrl(const QString& text);
QString CtrlToCaret(const QString& text);
// The numeric value of a text's leading number, as the legacy Val gave it:
// blanks and tabs skipped, a sign, digits with one decimal point and an
// exponent; 0 without digits, infinite beyond a double's range.
double LeadingNumber(const QString& text);
// The whole number at the start of a text: blanks skipped, an optional
// sign, then digits; 0 when there are none, capped at the 32-bit range.
std::int32_t LeadingInteger(const QString& text);
bool SplitSettings(const QString& settings, QString& baud, QString& parity, QString& dataBits, QString& stopBits);
bool MakeSettings(QString& settings, const QString& baud, QString& parity, const QString& dataBits, const QString& stopBits);
void RecordScriptStep(const QString& command, const QString& argument);
void InitCommConstants();

// ---- Use of the line ----
// An engine routine that works on a control's line marks it as in use for
// as long as it runs: ReceiveOff does so for the waits, the modem
// operations, a script run, the plain-text send and the modem set-up, and
// the phone book for a whole dial with its redials. Uses may nest; the line
// is free again when the last one ends. The mark is kept by the control's
// address only, so a control deleted meanwhile is never touched.
class LineUse {
public:
    explicit LineUse(const CommControl* control);
    ~LineUse() { release(); }
    // Ends the use now (once; the destructor then does nothing).
    void release();
    LineUse(const LineUse&) = delete;
    LineUse& operator=(const LineUse&) = delete;

private:
    const CommControl* m_control;
};
// True while an engine routine works on the control's line.
bool LineInUse(const CommControl* control);

// ---- Waits and pauses (RodezOdazWaits.cpp) ----
// Largest amount of received text a wait collects (901 beyond it).
constexpr int WaitTextCap = 16384;
// Waits the given seconds (fractions allowed), yielding to the message
// loop at least once; does not look at CancelRequested, but ends early once
// ShuttingDown is set.
void Pause(float seconds);
// Collects received text until the wait text arrives (900), the time-out
// passes (-106), Esc is pressed (-102), the carrier drops with carrierCheck
// (-103) or more than WaitTextCap characters arrive (901). With cutBefore
// the result ends before the wait text, else with it.
QString WaitForString(CommControl* control, const QString& waitText, Int16 timeout, bool carrierCheck, bool cutBefore);
// The same for a list of texts; the first text of the list found anywhere
// in the received text wins and 'which' gets its index (counted from 0),
// else -1. Cancel and carrier loss return empty text.
QString WaitForAny(CommControl* control, const QStringList& texts, float timeout, bool carrierCheck, bool cutBefore,
                   Int16& which);

// The validation lists of the port settings text.
const QStringList& BaudRates();
const QStringList& Parities();
const QStringList& DataBitsList();
const QStringList& StopBitsList();

}  // namespace RodezOdaz
