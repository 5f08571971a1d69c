#pragma once
// The engine and the dialogs report progress to the main window's status
// line without knowing the window: the application installs the writer.
#include <QString>
#include <functional>

namespace StatusSink {
using Writer = std::function<void(const QString&)>;
void SetWriter(Writer w);
// Passes the text to the installed writer (ShowStatus); does nothing if none.
void Show(const QString& text);
}  // namespace StatusSink
