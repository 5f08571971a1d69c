#pragma once
// Start-up module of the modem program: module state shared by the main
// window and its dialogs, the status line writer and the error box.
#include "COMMDESK1Vars.h"

#include <QString>

#include <cstdint>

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

// Results of the sign-on window SESIGNON, read by the start-up.
// The user of the running program (the sign-on sets it to the typed id).
extern QString UserName;
// -1: the user gave up the sign-on, or it failed; 0 otherwise.
extern std::int16_t SignOnCancelled;
// The signed-on user's update right (field "update"); 0 = no right. It
// stays 0 unless a sign-on succeeds.
extern std::int16_t UpdatePrivilege;

// The error box: "<description> occurred in <window>, <section>, <procedure>"
// with Retry and Cancel and the critical icon, title "System Error". Puts the
// normal mouse pointer back first. Returns 4 (Retry) or 2 (Cancel).
int ShowSystemError(const QString& description, const QString& windowName,
                    const QString& section, const QString& procedure);

}  // namespace COMMDESK1
