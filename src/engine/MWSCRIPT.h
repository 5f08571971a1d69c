#pragma once
// The script language: the interpreter that runs a script file on a serial
// control, its argument and variable helpers, and the script recorder.
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

#include "RodezOdaz.h"

class CommControl;

namespace MWSCRIPT {

// Keyword codes.
enum Command : std::int16_t {
    CmdPort = 5000, CmdSettings = 5001, CmdDial = 5002, CmdTimeout = 5003, CmdWaitFor = 5004,
    CmdSend = 5005, CmdHangup = 5006, CmdProtocol = 5007, CmdUpload = 5008, CmdDownload = 5009,
    CmdPause = 5010, CmdStop = 5011, CmdEnd = 5012, CmdInput = 5013, CmdCapture = 5014,
    CmdCloseCapture = 5015, CmdOnTimeoutGoto = 5017,
};

// The script's variables (name, value) and labels (label line as read, line number).
extern QList<QPair<QString, QString>> ScriptVariables;
extern QList<QPair<QString, std::int16_t>> ScriptLabels;

// Runs the script file on the control. The outcome is in LastResult; the
// line number and text tell where the run stopped (0 and empty after a
// completed run).
void RunScript(CommControl* comm, QString& fileName, std::int16_t& lineNumber, QString& lineText);

// The code of the line's keyword, none when the keyword is not known.
std::optional<std::int16_t> ScriptCommandCode(const QString& line);
// A script line as a status text or a message shows it: what a SEND sends
// (often a password) is left out, "SEND ********". Every place that shows
// a line of a script shows it through here.
QString ShownLine(const QString& line);
// Evaluates a text argument (quoted text, or the value of the variable it
// names) and writes the result back into the argument.
QString GetScriptArgument(QString& argument);
// Index (from 1) of the named variable, added when new.
int GetScriptVariable(const QString& name);
// Position (1-based) of the last occurrence of search in text at or after
// start, 0 when there is none.
int InStrLast(std::int16_t& start, const QString& text, const QString& search);

// The numeric value of a text's leading number (the engine's one helper).
using RodezOdaz::LeadingNumber;

// What the STOP command does: ends the program through its normal
// shut-down (capture file and port closed, settings saved). It is called
// once the run has closed its own capture file and given the control back
// its receive settings; the application installs a handler that does not
// return. Without one, STOP quits the application's event loop and the run
// returns with LastResult as the line before it left it.
void SetStopHandler(void (*handler)());

// ---- recorder ----
void ScriptRecord(CommControl* comm, QString& fileName, int trimLength);
void RecordOut(const QString& text);
void RecordIn(const QString& text);
// Writes the recorded steps as a script; false when the file cannot be written.
bool WriteRecordedScript(const QString& fileName);

}  // namespace MWSCRIPT
