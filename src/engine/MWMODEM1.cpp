// Dialling, modem commands, hang-up and answering, and the per-control
// modem table.
//
// Mended against the legacy code: a wait that ends at once because the port
// was closed (-104) or the control went away (-105) while a command, a dial
// or the wait for a call was waiting for the modem ends the operation with
// that result; the legacy loops took it as a reason to wait again and never
// ended.
#include "MWMODEM1.h"

#include "COMMCTRL.h"
#include "DoEvents.h"
#include "ReceiveOff.h"
#include "comm/CommControl.h"

#include <QPointer>
#include <algorithm>
#include <optional>

using namespace RodezOdaz;

namespace MWMODEM1 {

namespace {

// The frame every operation shares: the control and its port checked,
// event-driven receiving off, and put back on every way out.
class Frame {
public:
    // False (with LastResult -105 or -104) when the operation must not start.
    bool begin(CommControl* control, Int16 busy, bool initConstants, bool clearCancel)
    {
        if (!control) {
            SetLastResult(ControlNotAccessible);
            return false;
        }
        if (!control->PortOpen()) {
            SetLastResult(PortNotOpen);
            return false;
        }
        if (initConstants)
            InitCommConstants();
        BusyCode = busy;
        SetLastResult(0);
        m_off.emplace(control);
        if (clearCancel)
            CancelRequested = 0;
        return true;
    }

private:
    std::optional<ReceiveOff> m_off;
};

bool PortGone(Int16 result) { return result == PortNotOpen || result == ControlNotAccessible; }

// The slot's text cleaned, and stored back cleaned.
QString SlotText(Int16 index, QString ModemRecord::*field)
{
    ModemRecord& slot = PortModems[index - 1];
    slot.*field = COMMCTRL::CleanString(slot.*field);
    return slot.*field;
}

// A speed read from the start of a text, as a 32-bit number.
std::int32_t LeadingSpeed(const QString& text)
{
    return static_cast<std::int32_t>(std::clamp(LeadingNumber(text), 0.0, 2147483647.0));
}

// Carrier speed from a CARRIER line: the number 8 characters after the
// start of "CARRIER", up to the first carriage return.
std::int32_t CarrierSpeed(const QString& line)
{
    const int p = line.indexOf(QLatin1String("CARRIER"));
    QString rest = line.mid(p + 8);
    const int cr = rest.indexOf(QChar(13));
    if (cr >= 0)
        rest.truncate(cr);
    return LeadingSpeed(rest);
}

// The connection report read from a connect line.
void ConnectionReport(const QString& line, const QString& connectText, bool carrierSeen, std::int32_t& connectSpeed,
                      std::int32_t& carrierSpeed, QString& text)
{
    const int p = line.indexOf(connectText);
    if (line.size() < 8) {
        connectSpeed = 300;
        text.clear();
    } else {
        const QString rest = line.mid((p < 0 ? 0 : p) + 8);
        int k = 0;
        while (k < rest.size() && rest.at(k) >= QLatin1Char('0') && rest.at(k) <= QLatin1Char('9'))
            ++k;
        connectSpeed = LeadingSpeed(rest.left(k));
        text = k < rest.size() ? rest.mid(k + 1) : QString();
    }
    if (carrierSeen && carrierSpeed == 0)
        carrierSpeed = connectSpeed;
}

QString OrDefault(const QString& text, const char* fallback)
{
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

}  // namespace

Int16 GetCommIndex(CommControl* control)
{
    const QString tag = control ? control->Tag() : QString();
    for (int i = 0; i < PortTags.size(); ++i)
        if (PortTags[i] == tag)
            return static_cast<Int16>(i + 1);
    PortTags.append(tag);
    PortModems.append(ModemRecord());
    return static_cast<Int16>(PortTags.size());
}

Int16 Str2Result(CommControl* control, const QString& reply)
{
    const Int16 i = GetCommIndex(control);
    const QString busy = OrDefault(SlotText(i, &ModemRecord::Busy), "BUSY");
    const QString connect = OrDefault(SlotText(i, &ModemRecord::Connect), "CONNECT");
    struct Test { QString text; Int16 code; };
    const Test tests[] = {
        {QStringLiteral("OK"), RespOK},
        {connect, RespConnect},
        {QStringLiteral("RING"), RespRing},
        {QStringLiteral("NO CARRIER"), RespNoCarrier},
        {QStringLiteral("ERROR"), RespError},
        {QStringLiteral("NO DIALTONE"), RespNoDialtone},
        {busy, RespBusy},
        {QStringLiteral("NO ANSWER"), RespNoAnswer},
        {QStringLiteral("TIMEOUT"), RespTimeout},
        {QStringLiteral("CARRIER"), RespCarrier},
    };
    for (const Test& t : tests)
        if (reply.contains(t.text))
            return t.code;
    return 0;
}

void SendModemCmd(CommControl* control, QString& command, Int16& count, Int16 timeout, Int16& response)
{
    Frame frame;
    if (!frame.begin(control, BusySendModemCmd, true, true))
        return;
    QPointer<CommControl> c(control);
    response = 0;
    if (command.isEmpty()) {
        SetLastResult(NoCommandSpecified);
        return;
    }
    const Int16 i = GetCommIndex(control);
    const QString attention = CaretToCtrl(SlotText(i, &ModemRecord::Attention));
    if (command.left(2).toUpper() != attention)
        command = attention + command;
    if (!command.endsWith(CR))
        command += CR;
    if (command.startsWith(QLatin1Char('"')))
        command.remove(0, 1);
    if (Recording != 0)
        RecordScriptStep(QStringLiteral("SEND"), command);
    control->setInBufferCount(0);
    if (count == 0)
        count = 1;
    PendingInput.clear();
    control->setOutput(command);
    for (;;) {
        if (PendingInput.startsWith(LF))
            PendingInput.remove(0, 1);
        Int16 which = -1;
        const QString reply = WaitForAny(c, {CRLF, CR}, timeout, false, false, which);
        const Int16 r = GetLastResult();
        if (r == TimeoutError || r == CanceledByUser || PortGone(r))
            return;
        if (r == WaitStringReceived) {
            response = Str2Result(c, reply);
            if (response != 0)
                break;
        }
    }
    SetLastResult(CommandSentOK);
}

void PlaceCall(CommControl* control, const QString& number, Int16 attempts, Int16 timeout, Int16& response,
               std::int32_t& connectSpeed, std::int32_t& carrierSpeed, QString& connectText)
{
    Frame frame;
    if (!frame.begin(control, BusyPlaceCall, false, true))
        return;
    QPointer<CommControl> c(control);
    if (Recording != 0) {
        RecordScriptStep(QStringLiteral("SETTINGS"), control->Settings().toUpper());
        QString dial = number.trimmed();
        if (attempts != 0)
            dial += QLatin1Char(',') + QString::number(attempts);
        RecordScriptStep(QStringLiteral("DIAL"), dial);
    }
    connectSpeed = 0;
    carrierSpeed = 0;
    response = 0;
    connectText.clear();
    const Int16 i = GetCommIndex(control);
    const QString connectLook = OrDefault(SlotText(i, &ModemRecord::Connect), "CONNECT");
    const QString dialCommand = OrDefault(SlotText(i, &ModemRecord::Dial), "ATDT") + number.trimmed() + CR;
    bool carrierSeen = false;
    ShowScriptStatus(StPlainText, QStringLiteral("Dialing..."));

    auto finish = [] { BusyCode = 0; };
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return finish();
        }
        c->setInBufferCount(0);
        c->setOutput(dialCommand);
        for (;;) {
            const QString line = WaitForString(c, CRLF, timeout, false, true);
            const Int16 r = GetLastResult();
            if (PortGone(r))
                return finish();
            if (r == CanceledByUser) {
                c->setOutput(QStringLiteral(" "));
                return finish();
            }
            if (r == TimeoutError) {
                // No final answer in time: a blank stops the dial; the
                // modem's reaction decides.
                c->setOutput(QStringLiteral(" "));
                for (;;) {
                    const QString after = WaitForString(c, CRLF, 2, false, true);
                    const Int16 r2 = GetLastResult();
                    if (r2 == TimeoutError) {
                        response = RespTimeout;
                        return finish();
                    }
                    if (PortGone(r2))
                        return finish();
                    response = Str2Result(c, after);
                    if (response != 0)
                        return finish();
                }
            }
            if (r == WaitStringReceived && !line.isEmpty()) {
                response = Str2Result(c, line);
                switch (response) {
                case RespConnect:
                    ConnectionReport(line, connectLook, carrierSeen, connectSpeed, carrierSpeed, connectText);
                    SetLastResult(ValidResultReturned);
                    if (connectSpeed < 2401)
                        Pause(8);
                    return finish();
                case RespBusy:
                    SetLastResult(ValidResultReturned);
                    DoEvents::Yield();
                    break;
                case RespNoCarrier:
                case RespError:
                case RespNoDialtone:
                case RespNoAnswer:
                case RespTimeout:
                    SetLastResult(ValidResultReturned);
                    return finish();
                case RespCarrier:
                    carrierSeen = true;
                    carrierSpeed = CarrierSpeed(line);
                    continue;
                default:
                    continue;  // RING, OK, the echo: keep waiting
                }
                break;  // busy: dial again
            }
            DoEvents::Yield();
            if (!c) {
                SetLastResult(ControlNotAccessible);
                return finish();
            }
        }
    }
    finish();
}

void HangUp(CommControl* control, Int16 attempts, bool useDtr)
{
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    if (!control->PortOpen()) {
        SetLastResult(PortNotOpen);
        return;
    }
    if (!control->CDHolding()) {
        SetLastResult(ModemNotOnline);
        return;
    }
    Frame frame;
    frame.begin(control, BusyHangUp, true, false);
    QPointer<CommControl> c(control);
    if (Recording != 0)
        RecordScriptStep(QStringLiteral("HANGUP"), QString());
    ShowScriptStatus(StPlainText, QStringLiteral("Hanging Up..."));
    auto finish = [] { BusyCode = 0; };

    if (useDtr) {
        c->setDTREnable(false);
        Pause(0.5f);
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return finish();
        }
        c->setDTREnable(true);
        Pause(0.5f);
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return finish();
        }
        SetLastResult(c->CDHolding() ? ModemNotDisconnected : ModemDisconnected);
        return finish();
    }

    if (attempts == 0)
        attempts = 1;
    bool escaped = false;
    for (int attempt = 1; attempt <= attempts && !escaped; ++attempt) {
        c->setOutBufferCount(0);
        Pause(2);
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return finish();
        }
        c->setOutput(QStringLiteral("+++"));
        Pause(2);
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return finish();
        }
        WaitForString(c, QStringLiteral("OK"), 2, true, true);
        const Int16 r = GetLastResult();
        if (r == TimeoutError || r == CanceledByUser)
            return finish();
        if (r == CarrierLost) {
            SetLastResult(ModemDisconnected);
            return finish();
        }
        if (r == WaitStringReceived)
            escaped = true;
    }
    if (!escaped) {
        SetLastResult(ModemNotDisconnected);
        return finish();
    }
    const Int16 i = GetCommIndex(c);
    QString command = CaretToCtrl(SlotText(i, &ModemRecord::Hangup));
    Int16 reply = 0;
    SendModemCmd(c, command, attempts, 5, reply);
    SetLastResult(reply == RespOK ? ModemDisconnected : ModemNotDisconnected);
    finish();
}

void WaitForCall(CommControl* control, Int16& rings, std::int32_t& connectSpeed, std::int32_t& carrierSpeed,
                 QString& connectText)
{
    Frame frame;
    if (!frame.begin(control, BusyWaitForCall, true, true))
        return;
    QPointer<CommControl> c(control);
    auto finish = [] { BusyCode = 0; };
    connectSpeed = 0;
    carrierSpeed = 0;
    connectText.clear();
    if (rings == 0)
        rings = 1;
    const Int16 i = GetCommIndex(control);
    const QString connectLook = OrDefault(SlotText(i, &ModemRecord::Connect), "CONNECT");
    if (Recording != 0)
        RecordScriptStep(QStringLiteral("WAITFORCALL"), QString());
    const QString attention = CaretToCtrl(SlotText(i, &ModemRecord::Attention));
    QString command = attention + QStringLiteral("S0=") + QString::number(rings) + CR;
    Int16 count = 3;
    Int16 reply = 0;
    SendModemCmd(c, command, count, 5, reply);
    Int16 r = GetLastResult();
    if (r == CanceledByUser || r == TimeoutError || PortGone(r))
        return finish();
    ShowScriptStatus(StPlainText, QStringLiteral("Waiting For a Call..."));
    bool carrierSeen = false;
    for (;;) {
        const QString line = WaitForString(c, CR, 3600, false, true);
        r = GetLastResult();
        if (PortGone(r))
            return finish();
        if (r == CanceledByUser) {
            QString off = attention + QStringLiteral("S0=0");
            Int16 twice = 2;
            SendModemCmd(c, off, twice, 10, reply);
            SetLastResult(CanceledByUser);
            return finish();
        }
        if (r != WaitStringReceived || line.isEmpty())
            continue;
        switch (Str2Result(c, line)) {
        case RespRing:
            ShowScriptStatus(StPlainText, QStringLiteral("Incomming Call... Answering"));
            break;
        case RespConnect:
            ConnectionReport(line, connectLook, carrierSeen, connectSpeed, carrierSpeed, connectText);
            SetLastResult(CallerConnected);
            if (connectSpeed <= 2400)
                Pause(9);
            return finish();
        case RespCarrier:
            carrierSeen = true;
            carrierSpeed = CarrierSpeed(line);
            break;
        case RespBusy:
        case RespError:
            SetLastResult(CallerConnected);
            return finish();
        default:
            break;
        }
    }
}

}  // namespace MWMODEM1
