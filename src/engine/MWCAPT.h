#pragma once
// Capture of received data into a file the user names: starts and stops the
// serial control's own capture.
#include <cstdint>

class CommControl;

namespace MWCAPT {

// Asks for a file and starts the control's capture into it in the given
// mode (0 STANDARD, 1 BINARY, 2 VISIBLE). A cancelled file dialog changes
// nothing.
void OpenCapture(CommControl* control, std::int16_t mode);
// Ends the control's capture and says so on the status line, whether or not
// a capture was open.
void CloseCapture(CommControl* control);

}  // namespace MWCAPT
