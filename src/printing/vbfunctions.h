#pragma once
// The print program's printer choice: the current printer, the system Print
// dialog and what the program reads of the chosen printer.
//
// The dialog sits behind a small seam: SetPrintDialog replaces it (tests
// answer it there, for example by choosing Qt's PDF output); by default it is
// Qt's QPrintDialog, which lists the CUPS printers.
#include <QPrinter>
#include <functional>

class QWidget;

namespace vbfunctions {

// The current printer (the legacy Printer object). Starts as the system's
// default printer.
QPrinter& Printer();
// Drops the current printer; the next Printer() is the default one again.
void ResetPrinter();

// True when the user left the Print dialog without printing.
bool printcancel();

// Shows the dialog for owner on the given printer; true when the user chose
// to print (the printer then holds the choice), false when cancelled.
// May raise RunError for a failure of the dialog.
using PrintDialogFn = std::function<bool(QPrinter& printer, QWidget* owner, int flags)>;
void SetPrintDialog(PrintDialogFn fn);  // empty function: the system dialog

// Shows the Print dialog for owner and makes the chosen printer current, with
// its copies, duplex and orientation. Sets printcancel(); on cancel the
// current printer is left as it was. Reports to the error kit.
void ShowPrinter(QWidget* owner, int flags);

// The current printer's colour mode: 1 monochrome, 2 colour (0 would be a
// printer that reports none).
int PrinterColorMode();

}  // namespace vbfunctions
