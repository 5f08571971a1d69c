#include "MWSCRIPT.h"

#include "COMMCTRL.h"
#include "EngineClock.h"
#include "comm/CommControl.h"
#include "DoEvents.h"
#include "MWMODEM1.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "ReceiveOff.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace RodezOdaz;

namespace MWSCRIPT {

QList<QPair<QString, QString>> ScriptVariables;
QList<QPair<QString, std::int16_t>> ScriptLabels;

namespace {

void (*g_stopHandler)() = nullptr;

// The most lines a script may have: the line number past the last line
// must still fit a 16-bit line number.
constexpr int kMaxLines = std::numeric_limits<std::int16_t>::max() - 1;

struct Keyword { const char* word; std::int16_t code; };
const Keyword kKeywords[] = {
    {"PORT", CmdPort}, {"SETTINGS", CmdSettings}, {"DIAL", CmdDial}, {"TIMEOUT", CmdTimeout},
    {"WAITFOR", CmdWaitFor}, {"SEND", CmdSend}, {"HANGUP", CmdHangup}, {"PROTOCOL", CmdProtocol},
    {"UPLOAD", CmdUpload}, {"DOWNLOAD", CmdDownload}, {"PAUSE", CmdPause}, {"STOP", CmdStop},
    {"END", CmdEnd}, {"INPUT", CmdInput}, {"CAPTURE", CmdCapture}, {"CLOSECAPTURE", CmdCloseCapture},
    {"ON_TIMEOUT_GOTO", CmdOnTimeoutGoto},
};

int keywordLength(std::int16_t code)
{
    for (const Keyword& k : kKeywords)
        if (k.code == code)
            return static_cast<int>(qstrlen(k.word));
    return 0;
}

// Blanks only, as the legacy Trim removed them.
QString trimBlanks(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

// A whole-number argument: nearest integer (half to even); false when it
// does not fit a 16-bit signed integer.
bool wholeNumber(const QString& text, std::int16_t* out)
{
    const double v = std::nearbyint(LeadingNumber(text));
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        return false;
    *out = static_cast<std::int16_t>(v);
    return true;
}

// Splits a file's text into lines as the legacy line reader did: CR LF,
// CR or LF end a line; a line end at the very end makes no extra line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    QString cur;
    bool pendingEnd = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << cur;
            cur.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            pendingEnd = true;
            continue;
        }
        pendingEnd = false;
        cur += c;
    }
    if (!cur.isEmpty() || (!pendingEnd && !text.isEmpty()))
        lines << cur;
    return lines;
}

// Per-run state.
struct Run {
    CommControl* comm = nullptr;
    QString fileName;
    std::int16_t timeout = 0;
    QString timeoutLabel;
    bool protocolChosen = false;
    bool plainText = false;
    QString transferFile;
    QString settingsText;
    QString dialStatus;
    QFile* capture = nullptr;
    // The start of PendingInput that is already in the capture file (a
    // wait that timed out wrote it but left it pending for the next wait).
    QString capturedPending;
    std::int16_t timeoutLine = 0;
    QString timeoutLineText;
    bool ended = false;
    bool stop = false;

    ~Run() { closeCapture(); }
    void closeCapture()
    {
        if (capture) {
            capture->close();
            delete capture;
            capture = nullptr;
        }
        capturedPending.clear();
    }
    void writeCapture(const QString& text)
    {
        if (capture)
            capture->write(text.toLatin1());
    }
};

// Ends the run with a result.
void fail(Run& run, long long code)
{
    SetLastResult(code);
    run.ended = true;
}

// Shows what waits in the control when the received text is echoed.
void echoWaiting(CommControl* comm)
{
    if (EchoReceived && comm->Emulation() != 0) {
        const short keep = comm->InputLen();
        comm->setInputLen(0);
        const QString waiting = comm->Input();
        comm->setDisp(waiting);
        comm->setInputLen(keep);
    }
}

void timeoutJump(Run& run, std::int16_t& lineNumber, const QString& lineText)
{
    run.timeoutLine = lineNumber;
    run.timeoutLineText = lineText;
    if (run.timeoutLabel.isEmpty() || ScriptLabels.isEmpty())
        return;
    for (const auto& label : ScriptLabels) {
        if (label.first == run.timeoutLabel) {
            lineNumber = label.second;
            return;
        }
    }
}

// How long the wait for the end of a transfer lets the control be without
// any transfer activity before it cancels the transfer (at least; a longer
// TIMEOUT of the script gives a slow service that long), and how long it
// waits after a cancel for the control to report the end.
constexpr double kTransferStartSeconds = 60.0;
constexpr double kCancelGraceSeconds = 30.0;

// Waits for the end of a transfer started on the control. First until the
// control reports a transfer step (or the transfer is over), then in steps
// of 2 seconds until it reports the end (0 or -1). The cancel request is
// honoured throughout: the transfer is cancelled and LastResult is -102; the
// request stays set, so the run ends at the next line. A transfer in which
// no file has come under way within kTransferStartSeconds (only the steps
// "waiting", "starting" and "time-out" seen) is cancelled too, so the
// control ends it with -1 and the run goes on; a script whose TIMEOUT is
// longer gives the service that long instead. At shut-down the transfer is
// cancelled as by Esc and its end is not waited for.
void waitForTransfer(Run& run)
{
    CommControl* comm = run.comm;
    const double startLimit = std::max(kTransferStartSeconds, static_cast<double>(run.timeout));
    bool cancelled = false;
    bool active = false;  // a file came under way
    EngineClock::Stopwatch cancelledAt;
    auto cancel = [&](bool byUser) {
        if (byUser)
            SetLastResult(CanceledByUser);
        if (!cancelled) {
            cancelled = true;
            cancelledAt = EngineClock::Stopwatch();
            comm->CancelTransfer();
        }
    };
    auto watchStart = [&](const EngineClock::Stopwatch& start) {
        const short status = comm->XferStatus();
        if (status != 0 && status != 1 && status != 3 && status != 9 && status != -1)
            active = true;
        if (!active && !cancelled && start.Seconds() > startLimit)
            cancel(false);
    };
    const EngineClock::Stopwatch start;
    for (;;) {
        DoEvents::Wait(50);
        if (CancelRequested || ShuttingDown) {
            cancel(true);
            break;
        }
        if (comm->XferStatus() != 0 || !comm->XferActive())
            break;
        watchStart(start);
        if (cancelled)
            break;
    }
    for (;;) {
        const short status = comm->XferStatus();
        if (!comm->XferActive() && (status == 0 || status == -1))
            break;
        if (ShuttingDown) {
            cancel(true);
            break;
        }
        watchStart(start);
        if (cancelled && cancelledAt.Seconds() > kCancelGraceSeconds)
            break;
        Pause(2.0f);
        if (CancelRequested)
            cancel(true);
    }
}

bool portCheck(Run& run)
{
    if (!run.comm->PortOpen()) {
        fail(run, PortNotOpen);
        return false;
    }
    return true;
}

void doPort(Run& run, const QString& arg)
{
    if (arg.isEmpty())
        return;
    std::int16_t port = 0;
    if (!wholeNumber(arg, &port)) {
        fail(run, ScriptSyntaxError);
        return;
    }
    if (port == 0) {
        fail(run, ScriptInvalidPort);
        return;
    }
    ShowScriptStatus(StInitPort, QString());
    CommControl* comm = run.comm;
    if (port == comm->CommPort()) {
        if (!comm->PortOpen() && !comm->setPortOpen(true))
            fail(run, ScriptInvalidPort);
        return;
    }
    const short oldPort = comm->CommPort();
    const bool wasOpen = comm->PortOpen();
    if (wasOpen)
        comm->setPortOpen(false);
    if (!comm->setCommPort(port) || !comm->setPortOpen(true)) {
        comm->setCommPort(oldPort);
        if (wasOpen)
            comm->setPortOpen(true);
        fail(run, ScriptInvalidPort);
    }
}

void doSettings(Run& run, const QString& argIn)
{
    QString arg = argIn;
    if (!arg.isEmpty()) {
        ShowScriptStatus(StInitPort, QString());
        run.settingsText = GetScriptArgument(arg);
        const QString old = run.comm->Settings();
        if (old != run.settingsText && !run.comm->setSettings(run.settingsText)) {
            run.comm->setSettings(old);
            fail(run, ScriptInvalidSettings);
            return;
        }
    }
    ShowScriptStatus(StPortSetAt, run.settingsText);
}

void doDial(Run& run, const QString& argIn, std::int16_t& lineNumber, const QString& lineText)
{
    if (!portCheck(run))
        return;
    if (argIn.isEmpty())
        return;
    const QString cleaned = COMMCTRL::CleanString(argIn);
    std::int16_t from = 1;
    const int comma = InStrLast(from, cleaned, QStringLiteral(","));
    QString numberPart = cleaned;
    std::int16_t attempts = 1;
    if (comma > 0) {
        numberPart = cleaned.left(comma - 1);
        if (!wholeNumber(cleaned.mid(comma), &attempts)) {
            fail(run, ScriptSyntaxError);
            return;
        }
    }
    const QString number = GetScriptArgument(numberPart);
    ShowScriptStatus(StDialing, number);
    std::int16_t response = 0;
    std::int32_t connectSpeed = 0, carrierSpeed = 0;
    QString connectText;
    MWMODEM1::PlaceCall(run.comm, number, attempts, run.timeout, response, connectSpeed, carrierSpeed, connectText);
    if (GetLastResult() == CanceledByUser) {
        // The user gave up the call: never go on to send a login to a line
        // that is not connected.
        run.ended = true;
        return;
    }
    bool jump = false;
    switch (response) {
    case -1002:
        run.dialStatus = QStringLiteral("Connected at ") + QString::number(connectSpeed) + QStringLiteral(" Baud");
        break;
    case -1004:
    case -1009:
        run.dialStatus = QStringLiteral("There is no answer");
        jump = true;
        break;
    case -1006:
        run.dialStatus = QStringLiteral("No Dial Tone");
        jump = true;
        break;
    case -1007:
        run.dialStatus = QStringLiteral("The Line is Busy");
        jump = true;
        break;
    default:
        break;
    }
    if (jump)
        timeoutJump(run, lineNumber, lineText);
    ShowScriptStatus(StPlainText, run.dialStatus);
}

void doWaitFor(Run& run, const QString& argIn, std::int16_t& lineNumber, const QString& lineText)
{
    if (!portCheck(run))
        return;
    if (argIn.isEmpty())
        return;
    QString arg = argIn;
    const QString text = GetScriptArgument(arg);
    if (text.isEmpty()) {
        fail(run, ScriptSyntaxError);
        return;
    }
    ShowScriptStatus(StWaitingFor, text);
    do {
        // Each wait returns the pending text it started with; the part of it
        // that an earlier wait already wrote is not written again.
        const QString pendingBefore = PendingInput;
        const int written = pendingBefore.startsWith(run.capturedPending)
                                ? static_cast<int>(run.capturedPending.size()) : 0;
        const QString got = WaitForString(run.comm, text, run.timeout, false, false);
        if (got.size() > written)
            run.writeCapture(got.mid(written));
        switch (GetLastResult()) {
        case WaitStringReceived:
            // The text after the match stays pending; what of it was written before.
            run.capturedPending = PendingInput.left(std::max(0, written - static_cast<int>(got.size())));
            break;
        case WaitCapPassed:
            run.capturedPending.clear();
            break;
        default:
            // A time-out (or a cancel) leaves the pending text as it was, now written.
            run.capturedPending = PendingInput == pendingBefore ? pendingBefore : QString();
            break;
        }
        if (!run.capture)
            run.capturedPending.clear();
    } while (GetLastResult() == WaitCapPassed);
    const std::int16_t r = GetLastResult();
    if (r == WaitStringReceived)
        return;
    if (r == TimeoutError) {
        timeoutJump(run, lineNumber, lineText);
        return;
    }
    echoWaiting(run.comm);
    run.ended = true;
}

void doProtocol(Run& run, const QString& argIn)
{
    if (argIn.isEmpty())
        return;
    QString arg = trimBlanks(argIn).toUpper();
    const QString name = GetScriptArgument(arg);
    struct P { const char* name; short protocol; };
    static const P table[] = {
        {"XMODEM-CHECKSUM", 0}, {"XMODEM-CRC", 1}, {"XMODEM-1K", 2}, {"YMODEM-BATCH", 3},
        {"YMODEM-G", 4}, {"ZMODEM", 5}, {"KERMIT", 6}, {"COMPUSERVE", 7}, {"ASCII", -1},
    };
    for (const P& p : table) {
        if (name == QLatin1String(p.name)) {
            run.plainText = false;
            run.protocolChosen = true;
            if (p.protocol < 0)
                run.plainText = true;
            else
                run.comm->setXferProtocol(p.protocol);
            return;
        }
    }
    fail(run, ScriptInvalidProtocol);
}

bool canOpen(const QString& name, QIODevice::OpenMode mode)
{
    if (name.isEmpty())
        return false;
    QFile f(name);
    const bool ok = f.open(mode);
    f.close();
    return ok;
}

void doUpload(Run& run, const QString& argIn)
{
    if (!portCheck(run))
        return;
    if (!run.protocolChosen) {
        fail(run, ScriptNoProtocol);
        return;
    }
    if (!argIn.isEmpty()) {
        QString arg = argIn;
        run.transferFile = GetScriptArgument(arg);
    }
    const short proto = run.comm->XferProtocol();
    if (run.plainText || (proto != 6 && proto != 7)) {
        if (!canOpen(run.transferFile, QIODevice::ReadOnly)) {
            fail(run, ScriptInvalidTransferFile);
            return;
        }
    }
    ShowScriptStatus(StUploading, run.transferFile);
    if (run.plainText) {
        MWXfer::AsciiSend(run.comm, run.transferFile, false);
        return;
    }
    run.comm->setXferStatusDialog(1);
    MW_TransferType = 2;
    TransferProtocol = proto;
    // A send the control refuses (Kermit or B+ with a file that is not
    // there) ends the run at this line, as a failed file check does.
    if (!run.comm->setUpload(run.transferFile)) {
        fail(run, ScriptInvalidTransferFile);
        return;
    }
    waitForTransfer(run);
}

void doDownload(Run& run, const QString& argIn)
{
    if (!portCheck(run))
        return;
    if (!argIn.isEmpty()) {
        QString arg = argIn;
        run.transferFile = GetScriptArgument(arg);
    }
    const short proto = run.comm->XferProtocol();
    if (proto >= 0 && proto <= 2) {
        if (!canOpen(run.transferFile, QIODevice::ReadWrite)) {
            fail(run, ScriptInvalidTransferFile);
            return;
        }
    }
    run.comm->setXferStatusDialog(1);
    MW_TransferType = 1;
    TransferProtocol = proto;
    if (!run.comm->setDownload(run.transferFile)) {
        fail(run, ScriptInvalidTransferFile);
        return;
    }
    waitForTransfer(run);
}

void doInput(Run& run, const QString& arg)
{
    if (arg.isEmpty()) {
        fail(run, ScriptSyntaxError);
        return;
    }
    const int comma = arg.indexOf(QLatin1Char(','));
    if (comma < 0 || arg.size() - comma - 1 < 2) {
        fail(run, ScriptSyntaxError);
        return;
    }
    QString prompt = trimBlanks(arg.left(comma));
    QString variable = trimBlanks(arg.mid(comma + 1));
    const QString promptText = GetScriptArgument(prompt);
    const QString varText = GetScriptArgument(variable);
    if (!varText.startsWith(QLatin1String("XXX"))) {
        fail(run, ScriptSyntaxError);
        return;
    }
    const double index = LeadingNumber(varText.mid(3));
    if (index < 1 || index > ScriptVariables.size() || index != std::floor(index)) {
        fail(run, ScriptSyntaxError);
        return;
    }
    const QString answer = MsgBox::Input(promptText, run.fileName.toUpper());
    ScriptVariables[static_cast<int>(index) - 1].second = answer.toUpper() + CR;
}

void doCapture(Run& run, const QString& argIn)
{
    if (!portCheck(run))
        return;
    if (argIn.isEmpty())
        return;
    QString arg = argIn;
    const QString name = GetScriptArgument(arg);
    if (name.isEmpty()) {
        fail(run, ScriptSyntaxError);
        return;
    }
    ShowScriptStatus(StCapturing, name);
    run.closeCapture();
    auto* f = new QFile(name);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete f;
        fail(run, ScriptInvalidTransferFile);
        return;
    }
    run.capture = f;
}

void doCloseCapture(Run& run)
{
    if (!run.capture)
        return;
    CommControl* comm = run.comm;
    // What a wait still holds (received after its match, not yet written),
    // then what waits in the control.
    QString held;
    if (PendingInput.startsWith(run.capturedPending))
        held = PendingInput.mid(run.capturedPending.size());
    else
        held = PendingInput;
    if (comm->InBufferCount() != 0) {
        const short keep = comm->InputLen();
        comm->setInputLen(0);
        const QString waiting = comm->Input();
        comm->setInputLen(keep);
        if (EchoReceived && comm->Emulation() != 0)
            comm->setDisp(waiting);
        held += waiting;
    }
    if (!held.isEmpty())
        run.writeCapture(held + CRLF);
    run.closeCapture();
}

}  // namespace

void SetStopHandler(void (*handler)()) { g_stopHandler = handler; }

std::optional<std::int16_t> ScriptCommandCode(const QString& line)
{
    QString word;
    const int blank = line.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        word = line.left(blank);
    } else {
        const int tab = line.indexOf(QLatin1Char('\t'));
        word = tab > 0 ? line.left(tab) : line;
    }
    if (word.isEmpty())
        return std::nullopt;
    for (const Keyword& k : kKeywords)
        if (word.compare(QLatin1String(k.word), Qt::CaseInsensitive) == 0)
            return k.code;
    return std::nullopt;
}

QString ShownLine(const QString& line)
{
    // Wider than the keyword test of the run: a SEND line the run refused
    // (SEND"pw", a tab before the argument) may still hold a secret.
    const QString t = line.trimmed();
    if (t.left(4).compare(QLatin1String("SEND"), Qt::CaseInsensitive) != 0)
        return line;
    if (t.size() > 4 && (t[4].isLetterOrNumber() || t[4] == QLatin1Char('_')))
        return line;  // another word, SENDER
    return t.left(4) + QStringLiteral(" ********");
}

int GetScriptVariable(const QString& name)
{
    for (int i = 0; i < ScriptVariables.size(); ++i)
        if (ScriptVariables[i].first == name)
            return i + 1;
    ScriptVariables.append(qMakePair(name, QString()));
    return static_cast<int>(ScriptVariables.size());
}

QString GetScriptArgument(QString& argument)
{
    QString text = COMMCTRL::CleanString(argument);
    QString result;
    const int q = text.indexOf(QLatin1Char('"'));
    if (q >= 0) {
        if (q == text.size() - 1) {
            result = text;
        } else {
            const int q2 = text.indexOf(QLatin1Char('"'), q + 1);
            result = q2 < 0 ? text.mid(q + 1) : text.mid(q + 1, q2 - q - 1);
        }
    } else {
        const int index = GetScriptVariable(text);
        const QString value = ScriptVariables[index - 1].second;
        result = value.isEmpty() ? QStringLiteral("XXX") + QString::number(index) : value;
    }
    result = CaretToCtrl(result);
    argument = result;
    return result;
}

int InStrLast(std::int16_t& start, const QString& text, const QString& search)
{
    if (search.isEmpty() || start < 1)
        return 0;
    const int from = start - 1;
    const int at = text.lastIndexOf(search);
    return at >= from ? at + 1 : 0;
}

void RunScript(CommControl* comm, QString& fileName, std::int16_t& lineNumber, QString& lineText)
{
    if (!comm) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    ActiveComm = comm;
    InitCommConstants();
    SetLastResult(0);
    QFile file(fileName);
    if (fileName.isEmpty() || QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly)) {
        SetLastResult(ScriptInvalidFilename);
        return;
    }
    // An Esc typed while nothing waited must not stop this run at its first line.
    CancelRequested = False16;

    ReceiveOff receiveOff(comm);

    QStringList raw = splitLines(QString::fromLatin1(file.readAll()));
    file.close();
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    QStringList lines;
    ScriptLabels.clear();
    Run run;
    run.comm = comm;
    run.fileName = fileName;
    for (int i = 0; i < raw.size(); ++i) {
        if (i >= kMaxLines)
            break;  // a file of more lines than a line number can count
        lines << trimBlanks(raw[i]);
        if (raw[i].startsWith(QLatin1Char(':')))
            ScriptLabels.append(qMakePair(raw[i], static_cast<std::int16_t>(i + 1)));
        DoEvents::Yield();
    }
    const bool tooLong = raw.size() > kMaxLines;
    ScriptRunning = True16;

    const int length = static_cast<int>(lines.size());
    lineText.clear();  // an empty file ends past its last line with no text
    if (tooLong) {
        lineNumber = 1;
        lineText = lines.value(0);
        SetLastResult(ScriptSyntaxError);
        run.ended = true;
    }
    for (lineNumber = tooLong ? lineNumber : 1; !run.ended && lineNumber <= length; ++lineNumber) {
        lineText = lines[lineNumber - 1];
        if (CancelRequested || ShuttingDown) {
            SetLastResult(CanceledByUser);
            break;
        }
        QString work = lineText;
        const int apostrophe = work.indexOf(QLatin1Char('\''));
        if (apostrophe == 0)
            continue;
        if (apostrophe > 0)
            work.truncate(apostrophe);
        if (work.isEmpty() || work.startsWith(QLatin1Char(':')))
            continue;
        const std::int16_t code = ScriptCommandCode(work).value_or(0);
        if (code == CmdEnd) {
            lineNumber = run.timeoutLine;
            lineText = run.timeoutLineText;
        } else {
            run.timeoutLine = 0;
            run.timeoutLineText.clear();
        }
        const int kw = keywordLength(code);
        const QString arg = work.size() > kw ? work.mid(kw) : QString();
        switch (code) {
        case CmdPort: doPort(run, arg); break;
        case CmdSettings: doSettings(run, arg); break;
        case CmdDial: doDial(run, arg, lineNumber, lineText); break;
        case CmdTimeout:
            if (!arg.isEmpty() && !wholeNumber(arg, &run.timeout))
                fail(run, ScriptSyntaxError);
            break;
        case CmdWaitFor: doWaitFor(run, arg, lineNumber, lineText); break;
        case CmdSend:
            if (portCheck(run) && !arg.isEmpty()) {
                QString a = arg;
                comm->setOutput(GetScriptArgument(a));
            }
            break;
        case CmdHangup:
            if (portCheck(run)) {
                ShowScriptStatus(StHangingUp, QString());
                MWMODEM1::HangUp(comm, 2, true);
                if (GetLastResult() != ModemDisconnected)
                    run.ended = true;
            }
            break;
        case CmdProtocol: doProtocol(run, arg); break;
        case CmdUpload: doUpload(run, arg); break;
        case CmdDownload: doDownload(run, arg); break;
        case CmdPause:
            if (!arg.isEmpty()) {
                const double seconds = LeadingNumber(arg);
                if (!std::isfinite(seconds))
                    fail(run, ScriptSyntaxError);
                else if (seconds > 0)
                    Pause(static_cast<float>(seconds));
            }
            break;
        case CmdStop:
            run.stop = true;
            run.ended = true;
            break;
        case CmdEnd:
            MsgBox::Beep();
            fail(run, ScriptCompleted);
            break;
        case CmdInput: doInput(run, arg); break;
        case CmdCapture: doCapture(run, arg); break;
        case CmdCloseCapture: doCloseCapture(run); break;
        case CmdOnTimeoutGoto:
            if (!arg.isEmpty()) {
                run.timeoutLabel = trimBlanks(arg);
                if (!run.timeoutLabel.startsWith(QLatin1Char(':')))
                    run.timeoutLabel.prepend(QLatin1Char(':'));
            }
            break;
        default:
            fail(run, ScriptSyntaxError);
            break;
        }
        if (run.ended)
            break;
    }

    // Closing steps, on every end after a good start.
    if (GetLastResult() == ScriptCompleted && run.timeoutLine == 0) {
        lineNumber = 0;
        lineText.clear();
    }
    ScriptLabels.clear();
    ScriptVariables.clear();
    ScriptRunning = False16;
    run.closeCapture();
    receiveOff.restore();

    // STOP: the program ends through its normal shut-down, after the run
    // has let go of its capture file and the control.
    if (run.stop) {
        if (g_stopHandler)
            g_stopHandler();
        else
            QCoreApplication::quit();
    }
}

}  // namespace MWSCRIPT
