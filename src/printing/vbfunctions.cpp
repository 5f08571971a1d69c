#include "vbfunctions.h"

#include "DoEvents.h"
#include "errkit/ErrKit.h"
#include "errkit/RunError.h"

#include <QPrintDialog>
#include <QPrinterInfo>
#include <dlfcn.h>
#include <memory>

namespace vbfunctions {
namespace {

std::unique_ptr<QPrinter> g_printer;
bool g_printcancel = false;
PrintDialogFn g_dialog;
ColorModesFn g_colorModes;
JobRefusalFn g_jobRefusal;

// CUPS's answer to the last request of this thread, through the library the
// print support has loaded (none loaded: no job went to CUPS).
QString cupsRefusal(const QPrinter& p)
{
    if (p.outputFormat() != QPrinter::NativeFormat)
        return {};
    void* lib = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return {};
    using LastError = int (*)();
    using LastErrorString = const char* (*)();
    const auto lastError = reinterpret_cast<LastError>(dlsym(lib, "cupsLastError"));
    const auto lastErrorString = reinterpret_cast<LastErrorString>(dlsym(lib, "cupsLastErrorString"));
    QString why;
    // Statuses from 0x0400 on are the client and server errors of IPP.
    if (lastError && lastError() >= 0x0400) {
        why = lastErrorString ? QString::fromLocal8Bit(lastErrorString()) : QString();
        if (why.isEmpty())
            why = QStringLiteral("the job was refused");
    }
    dlclose(lib);
    return why;
}

QList<QPrinter::ColorMode> reportedColorModes(const QPrinter& p)
{
    if (p.outputFormat() != QPrinter::NativeFormat || p.printerName().isEmpty())
        return {};
    const QPrinterInfo info = QPrinterInfo::printerInfo(p.printerName());
    if (info.isNull())
        return {};
    return info.supportedColorModes();
}

bool systemDialog(QPrinter& printer, QWidget* owner, int)
{
    QPrintDialog dlg(&printer, owner);
    dlg.setWindowTitle(QStringLiteral("Print"));
    return dlg.exec() == QDialog::Accepted;
}

// A fresh printer that starts from the current one's settings, for the
// dialog to work on; the current printer stays untouched until the user
// confirms.
std::unique_ptr<QPrinter> copyOf(QPrinter& from)
{
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (from.outputFormat() == QPrinter::NativeFormat && !from.printerName().isEmpty())
        p->setPrinterName(from.printerName());
    else {
        p->setOutputFormat(from.outputFormat());
        p->setOutputFileName(from.outputFileName());
    }
    p->setPageLayout(from.pageLayout());
    p->setCopyCount(from.copyCount());
    p->setColorMode(from.colorMode());
    p->setDocName(from.docName());
    return p;
}

}  // namespace

QPrinter& Printer()
{
    if (!g_printer)
        g_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *g_printer;
}

void ResetPrinter() { g_printer.reset(); }

bool printcancel() { return g_printcancel; }

void SetPrintDialog(PrintDialogFn fn) { g_dialog = std::move(fn); }

void ShowPrinter(QWidget* owner, int flags)
{
    const QString module = QStringLiteral("pageoutfunctions");
    const QString proc = QStringLiteral("Sub ShowPrinter");
    ErrKitPush(module, proc, QString());

    // Runs one statement under the kit: repeat, continue or leave.
    enum Outcome { Done, Leave };
    auto statement = [&](const std::function<void()>& stmt) {
        for (;;) {
            try {
                stmt();
                return Done;
            } catch (const RunError& e) {
                const int answer = ErrKitError(module, proc, e);
                if (answer == ErrKit::Repeat)
                    continue;
                if (answer == ErrKit::Continue)
                    return Done;
                return Leave;
            }
        }
    };

    std::unique_ptr<QPrinter> chosen;
    bool accepted = false;
    do {
        // The dialog starts from the current printer, its orientation and duplex.
        if (statement([&] {
                chosen = copyOf(Printer());
                chosen->setDuplex(Printer().duplex());
            }) == Leave)
            break;
        g_printcancel = false;
        if (statement([&] {
                if (!chosen)
                    throw RunError(RunError::PrinterError, QStringLiteral("Printer error"));
                const PrintDialogFn& dialog = g_dialog ? g_dialog : PrintDialogFn(systemDialog);
                accepted = dialog(*chosen, owner, flags);
            }) == Leave)
            break;
        if (!accepted) {
            g_printcancel = true;  // the current printer is left as it was
            break;
        }
        // The printer the dialog returns is the one used, with the copies,
        // duplex and orientation chosen there.
        g_printer = std::move(chosen);
        DoEvents::Yield();
    } while (false);

    ErrKitPop(module, proc, QString());
}

QList<QPrinter::ColorMode> PrinterColorModes()
{
    return g_colorModes ? g_colorModes(Printer()) : reportedColorModes(Printer());
}

void SetPrinterColorModes(ColorModesFn fn) { g_colorModes = std::move(fn); }

QString LastJobRefusal() { return g_jobRefusal ? g_jobRefusal(Printer()) : cupsRefusal(Printer()); }

void SetJobRefusal(JobRefusalFn fn) { g_jobRefusal = std::move(fn); }

int PrinterColorMode()
{
    if (Printer().colorMode() == QPrinter::GrayScale)
        return 1;
    const QList<QPrinter::ColorMode> modes = PrinterColorModes();
    if (!modes.isEmpty() && !modes.contains(QPrinter::Color))
        return 1;
    return 2;
}

}  // namespace vbfunctions
