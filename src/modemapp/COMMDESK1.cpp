#include "COMMDESK1.h"

#include "StatusLine.h"
#include "StatusSink.h"

#include <QPointer>

namespace COMMDESK1 {

QString StatusText;

namespace {
QPointer<StatusLine> g_line;
}

void AttachStatusLine(StatusLine* line)
{
    g_line = line;
    StatusSink::SetWriter([](const QString& t) { ShowStatus(t); });
}

void ShowStatus(const QString& text)
{
    const QString shown = QStringLiteral(" ") + (text.isEmpty() ? StatusText : text);
    if (g_line) {
        g_line->clear();
        g_line->print(shown);
    }
    StatusText = text;
}

}  // namespace COMMDESK1
