#pragma once
// Message boxes, input boxes, beeps and the hourglass pointer, with the
// legacy style numbers and answer codes, so the programs' texts, titles and
// answers are used as they stand. Tests install a responder and answer the
// boxes without a person.
#include <QString>
#include <functional>

class QWidget;

namespace MsgBox {

// Style bits.
enum Style : int {
    OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5,
    Critical = 16, Question = 32, Exclamation = 48, Information = 64,
    DefaultButton2 = 256, DefaultButton3 = 512,
};
// Answers.
enum Answer : int { IdOK = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

// The title used when a box names none ("COMMDESK", ...). Set once at start.
void SetAppTitle(const QString& title);
QString AppTitle();

struct Request {
    enum Kind { Message, Input } kind = Message;
    QString prompt;
    QString title;     // the title shown (the program's title when none was named)
    int style = 0;     // Message only
    QString defaultText;  // Input only
};

// A responder answers instead of a person: for a Message it returns the
// answer code; for an Input it returns the text through *text and
// IdOK/IdCancel.
using Responder = std::function<int(const Request&, QString* text)>;
void SetResponder(Responder r);   // empty function: show real boxes again

// Shows a message box; returns the answer code.
int Show(const QString& prompt, int style = OKOnly, const QString& title = QString());

// Shows a message box with an OK button that waits for nobody: it returns at
// once, and the box stays open beside the program's windows until someone
// answers it. For messages that come while nobody may be at the machine (a
// scheduled retrieval's). A box of the same title and text still open is
// brought to the front instead of opening another, so a failure repeated
// while nobody answers leaves one box. A responder is asked as for Show;
// its answer is not used.
void ShowModeless(const QString& prompt, int style = OKOnly, const QString& title = QString());

// Shows an input box; returns the typed text, or empty text on Cancel.
QString Input(const QString& prompt, const QString& title = QString(), const QString& defaultText = QString());

// The system beep.
void Beep();

// Hourglass pointer on or off (the legacy Screen.MousePointer = 11 / 0).
void SetHourglass(bool on);

}  // namespace MsgBox
