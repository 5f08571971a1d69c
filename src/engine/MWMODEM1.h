#pragma once
// Talking to the modem on a serial control: the per-control modem table,
// one AT command and its reply, dialling with redial, hang-up and answering.
// Every operation reports in RodezOdaz::LastResult; the modem's reply code
// (ModemResponse) goes to the caller's variable, never into LastResult.
#include "RodezOdaz.h"

#include <QString>
#include <cstdint>

class CommControl;

namespace MWMODEM1 {

using RodezOdaz::Int16;

// Modem reply codes.
enum ModemResponse : Int16 {
    RespOK = -1000, RespCarrier = -1001, RespConnect = -1002, RespRing = -1003, RespNoCarrier = -1004,
    RespError = -1005, RespNoDialtone = -1006, RespBusy = -1007, RespNoAnswer = -1008, RespTimeout = -1009,
};

// The control's slot in the modem table (counted from 1); a control whose
// Tag has no slot yet gets a new, empty one. Tags compare exactly.
Int16 GetCommIndex(CommControl* control);

// The modem reply code of a reply text (0: none recognised).
Int16 Str2Result(CommControl* control, const QString& reply);

// Sends one command (the attention prefix and a carriage return added as
// needed; 'command' receives it as sent) and waits for a recognised reply
// line, each wait with the full time-out. LastResult 800, 801 (empty
// command), -106, -102, -104, -105.
void SendModemCmd(CommControl* control, QString& command, Int16& count, Int16 timeout, Int16& response);

// Dials the number, again after each busy answer until the attempts are
// used up. LastResult 600 after a final answer, -106 / 900 after a
// timed-out dial, -102, -104, -105; 0 when attempts is 0.
void PlaceCall(CommControl* control, const QString& number, Int16 attempts, Int16 timeout, Int16& response,
               std::int32_t& connectSpeed, std::int32_t& carrierSpeed, QString& connectText);

// Drops the call by DTR or by "+++" and the modem's hang-up command.
// LastResult 300, 301, 302 (no carrier), -106, -102, -104, -105.
void HangUp(CommControl* control, Int16 attempts, bool useDtr);

// Sets the modem to answer after 'rings' rings and waits for a caller.
// LastResult 1000 (also after a busy or ERROR reply), -102, -106, -104, -105.
void WaitForCall(CommControl* control, Int16& rings, std::int32_t& connectSpeed, std::int32_t& carrierSpeed,
                 QString& connectText);

}  // namespace MWMODEM1
