#pragma once
// The error-handler kit: a procedure reports its entry (ErrKitPush), every
// exit (ErrKitPop) and each failed statement (ErrKitError). The kit keeps a
// log of these in the user's state folder (AppPaths::StateFolder(),
// "errkit.log") and, for an error, asks the user in its own dialog whether
// to repeat the statement, continue with the next one or leave the
// procedure. It sends nothing anywhere.
//
// The dialog goes through MsgBox (Abort/Retry/Ignore, critical icon), so
// tests answer it with the usual message-box responder: Retry repeats,
// Ignore continues, Abort leaves.
#include <QString>

class RunError;

namespace ErrKit {

// Answers of ErrKitError.
enum Answer : int { Repeat = 1, Continue = 2, Leave = 3 };

// Name of the log file in the state folder.
QString LogPath();

}  // namespace ErrKit

void ErrKitPush(const QString& module, const QString& procedure, const QString& arguments);
void ErrKitPop(const QString& module, const QString& procedure, const QString& arguments);
// Logs the error, shows the kit's dialog and returns its answer:
// 1 repeat the failed statement, 2 continue with the next, 3 leave.
int ErrKitError(const QString& module, const QString& procedure, const RunError& error);
