#pragma once
// Start-up module of the modem program: module state shared by the main
// window and its dialogs, the status line writer and the error box.
#include "COMMDESK1Vars.h"

#include <QString>

#include <cstdint>

class Form1;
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

// ---- start-up, settings and shut-down ----

// The user and mode named on the command line ("bob,auto").
extern QString StartUser;
extern QString StartMode;
// Field signon of the system database: -1 a sign-on is required.
extern std::int16_t SignOnRequired;
// The archive an unattended run fetches.
extern QString DataZipName;
// Position (from 1, as decimal text) of the first CR LF in the macro-button
// text last examined; "0" when there was none.
extern QString CrLfPosition;

// Exit status of a start refused because another copy runs. The other
// statuses of an unattended run are its retrieval's outcome
// (Form1::RetrievalOutcome).
constexpr int AnotherCopyRunning = 4;

// True for a command line that asks for an unattended run ("bob,auto":
// the text after the first comma is exactly "auto").
bool UnattendedRun(const QString& commandLine);

// The start-up. commandLine is the text after the program's name. Returns
// -1 when the program goes on in the main window's message loop, else the
// exit status of a program that ends here (second copy, sign-on refused,
// an unattended run without port, terminal or modem settings, a shut-down
// during the start).
int Main(const QString& commandLine);
// The main window, or null before LoadAppSettings made it.
Form1* MainForm();
// Registers the main window (its constructor does when none is registered).
void SetMainForm(Form1* form);
// Reads the sections "Application" and "Button Assignments" into the module
// state and the main window; makes and loads the main window first if there
// is none.
void LoadAppSettings();
// Writes both sections from the module state and the main window; the
// writes the settings file refuses or cannot take are reported in one box.
void SaveAppSettings();
// The next field of a delimited text, from position (1-based; below 1
// counts as 1). position becomes the place after the delimiter, or 0 when
// that is past the end.
QString GetToken(std::int16_t& position, QString& text, QString& delimiter);
// Fits the main window around its terminal.
void SizeMainWindow();

// Ends the program at once, without the main window's shut-down: gives up
// the one-copy lock, lets every running wait end (RodezOdaz::ShuttingDown)
// and leaves the message loop with the status (the last one given wins).
void EndProgram(int status = 0);
// The orderly shut-down asked for from outside (SIGTERM, SIGHUP, SIGINT):
// the main window is closed as its close box closes it. Does nothing once
// the shut-down has run.
void ShutDown();
// What EndProgram does after giving up the lock; tests record the end
// instead of leaving the loop. An empty function restores the default.
void SetEndHandler(void (*handler)(int status));
// Deletes the main window and gives up the one-copy lock (at exit, and
// between tests).
void Finish();

// The error box: "<description> occurred in <window>, <section>, <procedure>"
// with Retry and Cancel and the critical icon, title "System Error". Puts the
// normal mouse pointer back first. Returns 4 (Retry) or 2 (Cancel).
int ShowSystemError(const QString& description, const QString& windowName,
                    const QString& section, const QString& procedure);

}  // namespace COMMDESK1
