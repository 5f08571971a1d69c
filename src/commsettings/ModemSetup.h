#pragma once
// Bringing a serial control's modem on line: InitModem at start-up loads the
// control's modem from the settings section "Modem_" + Tag (or lets the user
// choose one in the modem dialog), opens the port and sends the first
// command of the modem's initialisation string; SetupModem shows the modem
// dialog for the control. They belong to the engine's MWMODEM1 module but
// live here, beside the modem dialog they show.
#include "MWMODEM1.h"

#include <functional>

class CommControl;

namespace MWMODEM1 {

// Loads the control's modem and initialises it. LastResult: -105 (no
// control), 402 (a call is connected), 0 (no command sent), else what the
// command left (800, -106, -102, -104). Status texts go to the status line.
void InitModem(CommControl* control);

// True when the settings section "Modem_" + Tag names a modem, so that
// InitModem would not show the modem dialog.
bool ModemStored(const CommControl* control);

// Shows the modem dialog for the control. After a choice the port is
// reopened when it was open and the modem greeted with its attention
// string; after Cancel the control keeps its port and settings as they were.
void SetupModem(CommControl* control);

// What InitModem runs to read the control's port settings (section
// "Port_" + Tag) into it and reopen the port: MWPort::LoadPortSettings
// unless another is installed (tests); an empty function puts it back.
using PortSettingsLoader = std::function<void(CommControl*)>;
void SetPortSettingsLoader(PortSettingsLoader loader);

}  // namespace MWMODEM1
