#include "MWCAPT.h"

#include "MWXfer.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "StatusSink.h"
#include "comm/CommControl.h"

namespace MWCAPT {

void OpenCapture(CommControl* control, std::int16_t mode)
{
    const QString file = MWXfer::GetFileName(QStringLiteral("Text Files|*.TXT|All Files|*.*||"), QStringLiteral("TXT"),
                                             QStringLiteral("*.TXT"), QStringLiteral("Capture Filename"), 0);
    if (file.isEmpty() || !control)
        return;
    control->setCaptureMode(mode);
    if (!control->setCaptureFilename(file)) {
        // The control could not open the file: its own error, and no claim
        // that a capture runs.
        MsgBox::Show(control->LastError(), MsgBox::Critical);
        return;
    }
    QString name;
    switch (mode) {
    case 0: name = QStringLiteral("STANDARD"); break;
    case 1: name = QStringLiteral("BINARY"); break;
    case 2: name = QStringLiteral("VISIBLE"); break;
    default: break;
    }
    StatusSink::Show(QStringLiteral("Capturing [") + name + QStringLiteral("] to ") + file);
    if (RodezOdaz::Recording)
        RodezOdaz::RecordScriptStep(QStringLiteral("CAPTURE"), file);
}

void CloseCapture(CommControl* control)
{
    if (control)
        control->setCaptureFilename(QString());
    StatusSink::Show(QStringLiteral("Capture File Closed"));
    if (RodezOdaz::Recording)
        RodezOdaz::RecordScriptStep(QStringLiteral("CLOSECAPTURE"), QString());
}

}  // namespace MWCAPT
