#pragma once
// Start-up module of the modem program: module state shared by the main
// window and its dialogs, and the status line writer.
#include "COMMDESK1Vars.h"

#include <QString>

class StatusLine;

namespace COMMDESK1 {

// The text given to the previous call of ShowStatus.
extern QString StatusText;

// Writes one line into the main window's status line. An empty text shows
// the previous call's text again (and is then remembered as the last text).
void ShowStatus(const QString& text);

// The status line ShowStatus writes to (the main window's), and the engine's
// status texts routed to ShowStatus.
void AttachStatusLine(StatusLine* line);

}  // namespace COMMDESK1
