#pragma once
// Window and settings-file helpers shared by the engine and the dialogs.
#include <QString>

class QWidget;

namespace COMMCTRL {

// Centres a window on the screen (left first, then top).
void CenterForm(QWidget* window);
// Places a dialog relative to the window that is active now.
void CenterControl(QWidget* window);
// Name of the settings file: the executable's name before its first ".",
// then ".INI". The file lives in the settings folder (AppPaths).
QString GetIniFileName();
QString GetIniFileName(const QString& exeName);
// Full path of that settings file.
QString IniPath();
// Cleans a text taken from a fixed-width field or a settings value.
QString CleanString(const QString& text);

// The arithmetic of CenterForm in twips: difference rounded half to even,
// then halved toward zero.
int CenteredOffset(double screenTwips, double windowTwips);

// Rounds half to even, as the legacy conversion to a whole number does.
long long RoundHalfEven(double v);

}  // namespace COMMCTRL
