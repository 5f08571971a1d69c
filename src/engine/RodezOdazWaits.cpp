// Waits and pauses of the engine: Pause, WaitForString, WaitForAny.
//
// The legacy loops polled without sleeping. Ours keep the same order of
// checks and the same results, but between passes they block in the
// message loop until an event arrives (received data, a key that sets
// CancelRequested, a timer) or a short timer runs out, so a long wait on a
// silent line costs almost no processor time.
#include "RodezOdaz.h"
#include "ReceiveOff.h"

#include "DoEvents.h"
#include "EngineClock.h"
#include "comm/CommControl.h"

#include <QPointer>

#include <algorithm>

namespace RodezOdaz {

namespace {

// Longest time one pass of a wait blocks in the message loop.
constexpr int PassMs = 50;
// Longest pass of a pause on the real clock (a pause may be given any
// number of seconds).
constexpr int LongestPassMs = 3600 * 1000;

// InputLen 0 for a wait (every read takes all that waits); put back on
// every way out, before the receiving settings.
struct InputLenKept {
    QPointer<CommControl> c;
    short inputLen = 0;
    explicit InputLenKept(CommControl* control) : c(control)
    {
        inputLen = c->InputLen();
        if (inputLen != 0)
            c->setInputLen(0);
    }
    ~InputLenKept()
    {
        if (c && inputLen != 0)
            c->setInputLen(inputLen);
    }
};

// Blocks in the message loop for one pass, unless data already waits.
void PassWait(CommControl* c)
{
    if (c && c->InBufferCount() > 0)
        DoEvents::Yield();
    else
        DoEvents::Wait(PassMs);
}

// Shows the echo buffer on the terminal and empties it.
void ShowEcho(CommControl* c, QString& echo)
{
    if (echo.isEmpty())
        return;
    c->setDisp(echo);
    DoEvents::Yield();
    echo.clear();
}

// The checks and set-up both waits start with: false (with the last
// result set) when there is no control or its port is closed.
bool BeginWait(CommControl* control, Int16 busy)
{
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return false;
    }
    if (!control->PortOpen()) {
        SetLastResult(PortNotOpen);
        return false;
    }
    InitCommConstants();
    CancelRequested = 0;
    BusyCode = busy;
    return true;
}

// The shared loop of both waits. 'search' looks for the wait text(s) in
// the collected text and, when found, fills the result and PendingInput.
template <typename Search>
QString WaitLoop(CommControl* control, float timeout, bool carrierCheck, bool yieldBeforeRead, bool emptyOnStop,
                 Search search)
{
    QPointer<CommControl> c(control);
    const ReceiveOff off(control);
    if (EchoReceived != 0 && control->Emulation() == 0)
        EchoReceived = 0;
    const InputLenKept inputLen(control);

    SetLastResult(0);
    QString collected = PendingInput;
    QString echo;
    QString result;
    int lastSearched = 0;
    const EngineClock::Stopwatch since;
    for (;;) {
        if (collected.size() != lastSearched) {
            if (search(collected, result)) {
                if (EchoReceived != 0)
                    ShowEcho(c, echo);
                SetLastResult(WaitStringReceived);
                break;
            }
            lastSearched = collected.size();
        }
        if (c->InBufferCount() != 0) {
            if (yieldBeforeRead)
                DoEvents::Yield();
            if (!c) {
                SetLastResult(ControlNotAccessible);
                return collected;
            }
            const QString piece = c->Input();
            collected += piece;
            if (!yieldBeforeRead)
                DoEvents::Yield();
            if (!c) {
                SetLastResult(ControlNotAccessible);
                return collected;
            }
            if (EchoReceived != 0) {
                echo += piece;
                if (echo.size() > 32)
                    ShowEcho(c, echo);
            }
            if (collected.size() > WaitTextCap) {
                // The read that crossed the cap may hold the wait text: look
                // for it before giving up on the collected text.
                if (search(collected, result)) {
                    if (EchoReceived != 0)
                        ShowEcho(c, echo);
                    SetLastResult(WaitStringReceived);
                    break;
                }
                result = collected;
                PendingInput.clear();
                SetLastResult(WaitCapPassed);
                break;
            }
        } else if (!echo.isEmpty()) {
            ShowEcho(c, echo);
        }
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return collected;
        }
        if (CancelRequested != 0 || ShuttingDown) {
            CancelRequested = 0;
            SetLastResult(CanceledByUser);
            result = emptyOnStop ? QString() : collected;
            break;
        }
        if (carrierCheck && !c->CDHolding()) {
            SetLastResult(CarrierLost);
            result = emptyOnStop ? QString() : collected;
            break;
        }
        if (static_cast<float>(since.Seconds()) >= timeout) {
            SetLastResult(TimeoutError);
            result = collected;
            break;
        }
        PassWait(c);
        if (!c) {
            SetLastResult(ControlNotAccessible);
            return collected;
        }
    }
    BusyCode = 0;
    return result;
}

}  // namespace

void Pause(float seconds)
{
    const Int16 kept = BusyCode;
    BusyCode = BusyPause;
    const EngineClock::Stopwatch since;
    DoEvents::Yield();
    // A program that shuts down does not sit out a pause (the shut-down
    // comes as an event, which ends a pass). On the real clock a pass
    // sleeps until the end of the pause, with one timer for the whole
    // pause; on another clock it looks at the time every PassMs.
    DoEvents::Waiter waiter;
    while (!ShuttingDown && static_cast<float>(since.Seconds()) < seconds) {
        const float leftMs = (seconds - static_cast<float>(since.Seconds())) * 1000.0f;
        const int ms = leftMs < static_cast<float>(LongestPassMs) ? static_cast<int>(leftMs) + 1 : LongestPassMs;
        waiter.wait(EngineClock::IsReal() ? ms : std::min(ms, PassMs));
    }
    BusyCode = kept;
}

QString WaitForString(CommControl* control, const QString& waitText, Int16 timeout, bool carrierCheck, bool cutBefore)
{
    if (!BeginWait(control, BusyWaitForString))
        return QString();
    return WaitLoop(control, static_cast<float>(timeout), carrierCheck, false, false,
                    [&](const QString& collected, QString& result) {
                        const int p = collected.indexOf(waitText);
                        if (p < 0)
                            return false;
                        result = collected.left(cutBefore ? p : p + waitText.size());
                        PendingInput = collected.mid(p + waitText.size());
                        return true;
                    });
}

QString WaitForAny(CommControl* control, const QStringList& texts, float timeout, bool carrierCheck, bool cutBefore,
                   Int16& which)
{
    if (!BeginWait(control, BusyWaitForAny))
        return QString();
    which = -1;
    return WaitLoop(control, timeout, carrierCheck, true, true, [&](const QString& collected, QString& result) {
        for (int i = 0; i < texts.size(); ++i) {
            const int p = collected.indexOf(texts[i]);
            if (p < 0)
                continue;
            which = static_cast<Int16>(i);
            result = collected.left(cutBefore ? p : p + texts[i].size());
            PendingInput = collected.mid(p + texts[i].size());
            return true;
        }
        return false;
    });
}

}  // namespace RodezOdaz
