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

// The colour modes the current printer can print, as the printer itself
// reports them (through CUPS); empty when it reports none, as a PDF file.
QList<QPrinter::ColorMode> PrinterColorModes();
// Replaces where the colour modes come from (tests stand in for a CUPS
// printer there); an empty function: the printer's own report.
using ColorModesFn = std::function<QList<QPrinter::ColorMode>(const QPrinter& printer)>;
void SetPrinterColorModes(ColorModesFn fn);

// Why the print system refused the job last handed to it; empty when it
// took the job, or when nothing went to a print system (a PDF file). Qt drops
// CUPS's answer to the job, so it is asked of CUPS itself.
QString LastJobRefusal();
// Replaces where that answer comes from (tests); an empty function: CUPS.
using JobRefusalFn = std::function<QString(const QPrinter& printer)>;
void SetJobRefusal(JobRefusalFn fn);

// The current printer's colour mode: 1 monochrome, 2 colour (0 would be a
// printer that reports none). A printer that can print no colour is
// monochrome whatever the dialog handed back: Qt's dialog returns a CUPS
// printer in colour mode.
int PrinterColorMode();

}  // namespace vbfunctions
