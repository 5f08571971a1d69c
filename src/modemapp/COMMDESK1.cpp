#include "COMMDESK1.h"

#include "MsgBox.h"
#include "StatusLine.h"
#include "StatusSink.h"

#include <QPointer>

namespace COMMDESK1 {

QString StatusText;
QString UserName;
std::int16_t SignOnCancelled = 0;
std::int16_t UpdatePrivilege = 0;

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

int ShowSystemError(const QString& description, const QString& windowName,
                    const QString& section, const QString& procedure)
{
    MsgBox::SetHourglass(false);
    const QString message = description + QStringLiteral(" occurred in ") + windowName + QStringLiteral(", ")
                            + section + QStringLiteral(", ") + procedure;
    return MsgBox::Show(message, MsgBox::RetryCancel | MsgBox::Critical, QStringLiteral("System Error"));
}

}  // namespace COMMDESK1
