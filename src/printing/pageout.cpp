#include "pageout.h"
#include "ui_pageout.h"

#include "AppPaths.h"
#include "DoEvents.h"
#include "FaxColours.h"
#include "MsgBox.h"
#include "Twips.h"
#include "errkit/RunError.h"
#include "imaging/ImgCtl.h"
#include "vbfunctions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <optional>

namespace {
const QString kLoadPlace = QStringLiteral(" occurred in pageout/form/load.");

RunError invalidCall() { return RunError(RunError::InvalidCall, QStringLiteral("Invalid procedure call or argument")); }
}  // namespace

pageout::pageout(QWidget* parent) : QMainWindow(parent), ui(new Ui::pageout)
{
    ui->setupUi(this);
    ui->dnb_0->setProperty("index", 0);
    ui->dnb_1->setProperty("index", 1);
    ui->upb_0->setProperty("index", 0);
    ui->upb_1->setProperty("index", 1);
    ui->dnc_0->setProperty("index", 0);
    ui->dnc_1->setProperty("index", 1);
    ui->upc_0->setProperty("index", 0);
    ui->upc_1->setProperty("index", 1);
    connect(ui->dnb_0, &QPushButton::clicked, this, [this] { dnb_Click(0); });
    connect(ui->dnb_1, &QPushButton::clicked, this, [this] { dnb_Click(1); });
    connect(ui->upb_0, &QPushButton::clicked, this, [this] { upb_Click(0); });
    connect(ui->upb_1, &QPushButton::clicked, this, [this] { upb_Click(1); });
    connect(ui->dnc_0, &QPushButton::clicked, this, [this] { dnc_Click(0); });
    connect(ui->dnc_1, &QPushButton::clicked, this, [this] { dnc_Click(1); });
    connect(ui->upc_0, &QPushButton::clicked, this, [this] { upc_Click(0); });
    connect(ui->upc_1, &QPushButton::clicked, this, [this] { upc_Click(1); });
    connect(ui->te, &QAction::triggered, this, [this] { te_Click(); });
    connect(ui->resi, &QAction::triggered, this, [this] { resi_Click(); });
    connect(ui->prtrou, &QAction::triggered, this, [this] { prtrou_Click(); });
    connect(ui->Exitit, &QAction::triggered, this, [this] { Exitit_Click(); });
}

pageout::~pageout() { delete ui; }

ImgCtl* pageout::ImgCtl1() const { return ui->ImgCtl1; }

void pageout::EndProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    MsgBox::SetHourglass(false);
    hide();
    emit programEnded();
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- error handlers

bool pageout::onLoadError(const RunError& e)
{
    switch (e.Number()) {
    case RunError::PrinterError:
    case RunError::DialogCancelled:
        EndProgram();
        return false;
    case RunError::PictureNotFound:
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("Print transfer file not found."), MsgBox::OKOnly);
        EndProgram();
        return false;
    default:
        break;
    }
    MsgBox::SetHourglass(false);
    unsetCursor();
    const int answer = MsgBox::Show(e.Description() + kLoadPlace, MsgBox::RetryCancel | MsgBox::Critical,
                                    QStringLiteral("System Error"));
    if (answer == MsgBox::IdRetry)
        return true;
    EndProgram();
    return false;
}

bool pageout::loadStep(const std::function<void()>& stmt)
{
    if (m_ended)
        return false;
    try {
        stmt();
    } catch (const RunError& e) {
        return onLoadError(e) && !m_ended;
    }
    return !m_ended;
}

bool pageout::procStep(const std::function<void()>& stmt, const char* place, bool* leave, bool repeatOnRetry)
{
    while (!*leave) {
        try {
            stmt();
            return true;
        } catch (const RunError& e) {
            MsgBox::SetHourglass(false);
            const int answer = MsgBox::Show(e.Description() + QStringLiteral(" occurred in pageout/general/") +
                                                QLatin1String(place) + QLatin1Char('.'),
                                            MsgBox::RetryCancel | MsgBox::Critical, QStringLiteral("System Error"));
            if (answer != MsgBox::IdRetry) {
                *leave = true;
                return false;
            }
            // A statement whose result the rest depends on is tried again;
            // any other goes on with the next one.
            if (!repeatOnRetry)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- start-up

void pageout::Form_Load()
{
    m_ended = false;
    auto step = [this](const std::function<void()>& stmt) { return loadStep(stmt); };

    // Centre on the screen.
    if (!step([this] {
            if (windowState() == Qt::WindowNoState) {
                const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
                move(scr.x() + (scr.width() - width()) / 2, scr.y() + (scr.height() - height()) / 2);
            }
        }))
        return;
    if (!step([] {
            if (!AppPaths::EnterProgramFolder())
                throw RunError(76, QStringLiteral("Path not found"));
        }))
        return;

    // The command line: file, title and mode, split on the first two commas.
    const QString cmd = m_commandLine;
    int pos[4] = {0, 0, 0, 0};  // 1-based positions of the first three commas
    int commas = 0;
    for (int i = 1; i <= cmd.size(); ++i) {
        if (cmd.at(i - 1) != QLatin1Char(','))
            continue;
        ++commas;
        if (!step([&] {
                if (commas > 3)
                    throw RunError(RunError::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
                pos[commas] = i;
            }))
            return;
    }
    if (!step([&] {
            if (pos[1] - 1 < 0)
                throw invalidCall();
            m_prtfile = cmd.left(pos[1] - 1);
        }))
        return;
    if (!step([&] {
            const int len = pos[2] - pos[1] - 1;
            if (len < 0)
                throw invalidCall();
            setWindowTitle(cmd.mid(pos[1], len));
        }))
        return;
    if (!step([&] { m_mode = cmd.mid(pos[2]); }))
        return;

    // Modes "F" and "C" print at once: no adjustments.
    if (!step([this] {
            if (m_mode == QLatin1String("F") || m_mode == QLatin1String("C")) {
                ui->Exitit->setVisible(false);
                ui->te->setVisible(false);
                ui->resi->setVisible(false);
                ui->briteelastic->setVisible(false);
                ui->contelastic->setVisible(false);
                ui->prtrou->setEnabled(false);
            }
        }))
        return;

    // The picture. One that cannot be loaded is never printed nor saved:
    // the run ends with its message.
    try {
        ui->ImgCtl1->Load(m_prtfile, 0, 0, 1);
        ui->ImgCtl1->move(0, 0);
    } catch (const RunError& e) {
        // Nothing can be retried here: the run ends whatever the answer, so
        // the box offers only OK.
        if (e.Number() == RunError::PictureNotFound || e.Number() == RunError::DialogCancelled ||
            e.Number() == RunError::PrinterError) {
            onLoadError(e);
        } else {
            MsgBox::SetHourglass(false);
            unsetCursor();
            MsgBox::Show(e.Description() + kLoadPlace, MsgBox::OKOnly | MsgBox::Critical,
                         QStringLiteral("System Error"));
        }
        EndProgram();
        return;
    }

    if (!step([this] { show(); }))
        return;
    if (!step([] {
            // Read the current printer's properties, as the legacy start did.
            QPrinter& p = vbfunctions::Printer();
            (void)p.printerName();
            (void)p.pageLayout().orientation();
            (void)p.colorMode();
        }))
        return;

    if (!step([this] {
            vbfunctions::ShowPrinter(this, 0);
            if (vbfunctions::printcancel())
                EndProgram();
        }))
        return;
    if (!step([this] { printercaps(); }))
        return;

    if (m_mode == QLatin1String("C")) {
        step([this] { prt(); });
        EndProgram();
    } else if (m_mode == QLatin1String("B")) {
        greyscalePath();
    } else if (m_mode == QLatin1String("A")) {
        if (ModeAGreyscale(vbfunctions::PrinterColorMode(), m_capnumcolors))
            greyscalePath();
        else
            colourPrintA();
    } else if (m_mode == QLatin1String("F")) {
        if (!step([this] { faximageit(); }))
            return;
        if (!step([] { DoEvents::Yield(); }))
            return;
        if (!step([this] { ui->ImgCtl1->Refresh(); }))
            return;
        step([this] { prt(); });
        EndProgram();
    } else {
        EndProgram();
    }
}

void pageout::colourPrintA()
{
    auto step = [this](const std::function<void()>& stmt) { return loadStep(stmt); };
    if (!step([this] {
            ui->Exitit->setVisible(false);
            ui->briteelastic->setVisible(false);
            ui->contelastic->setVisible(false);
            ui->prtrou->setEnabled(false);
        }))
        return;
    step([this] { prt(); });
    EndProgram();
}

bool pageout::ModeAGreyscale(int colorMode, std::int16_t numColors)
{
    if (colorMode == 1)
        return true;
    if (colorMode == 0)
        // A printer that reports more colours than it can count (-1), or
        // nothing (0), prints in colour; only a black-and-white one (2 colours) gets greyscale.
        return numColors >= 1 && numColors <= 2;
    return false;
}

void pageout::printercaps()
{
    // The number of colours from the printer's own description; any failure
    // leaves the value as it was.
    const QList<QPrinter::ColorMode> modes = vbfunctions::PrinterColorModes();
    if (modes.isEmpty())
        return;
    m_capnumcolors = modes.contains(QPrinter::Color) ? std::int16_t(-1) : std::int16_t(2);
}

// ---------------------------------------------------------------- conversions

void pageout::greyscalePath()
{
    auto step = [this](const std::function<void()>& stmt) { return loadStep(stmt); };
    if (!step([this] { ui->ImgCtl1->ConvertDepth(8); }))
        return;
    if (!step([this] { ui->ImgCtl1->ConvertToGrey(); }))
        return;
    if (!step([this] { ui->ImgCtl1->Refresh(); }))
        return;
    if (!step([this] { ui->ImgCtl1->Save(m_prtfile, ImgCtl::FormatBmp, 8, 0, 2); }))
        return;
    step([] {
        MsgBox::Show(QStringLiteral("Adjust the brightness and contrast of the picture and then select print"),
                     MsgBox::OKOnly);
    });
}

void pageout::faximageit()
{
    bool leave = false;
    FaxColours::Colours colours;
    // Without the land and water colours every feature would turn black:
    // Retry reads them again.
    procStep([&] { colours = FaxColours::Read(); }, "faximageit", &leave, true);
    // A picture without a palette (true colour) is reduced to one first, as
    // the 8-bit conversion does, so the land and water rule has entries to work on.
    procStep(
        [&] {
            if (!ui->ImgCtl1->HasPalette())
                ui->ImgCtl1->ConvertDepth(8);
        },
        "faximageit", &leave);
    for (int i = 0; i <= 255 && !leave; ++i) {
        procStep(
            [&] {
                const std::int32_t c = ui->ImgCtl1->PaletteEntry(i);
                if (c == 0)
                    return;  // black stays black
                if (c == colours.land || c == colours.water)
                    ui->ImgCtl1->setPaletteEntry(i, 0xFFFFFF);
                else
                    ui->ImgCtl1->setPaletteEntry(i, 0);
            },
            "faximageit", &leave);
    }
}

void pageout::adjust(bool brightness, std::int16_t step)
{
    // Disabling the panels takes the focus from the button pressed: it goes
    // back there afterwards, so the key that pressed it can press it again.
    const QPointer<QWidget> focused = focusWidget();
    ui->contelastic->setEnabled(false);
    ui->briteelastic->setEnabled(false);
    DoEvents::Yield();
    setCursor(Qt::WaitCursor);
    try {
        if (brightness) {
            m_brightchange = step;
            ui->ImgCtl1->Brightness(m_brightchange);
        } else {
            m_contchange = step;
            ui->ImgCtl1->Contrast(m_contchange);
        }
        ui->ImgCtl1->Refresh();
    } catch (const RunError&) {
        // the adjustments report nothing of their own
    }
    DoEvents::Yield();
    unsetCursor();
    ui->contelastic->setEnabled(true);
    ui->briteelastic->setEnabled(true);
    if (focused && focused->isEnabled() && focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
}

void pageout::dnb_Click(int index) { adjust(true, std::int16_t(-(30 * index + 30))); }
void pageout::upb_Click(int index) { adjust(true, std::int16_t(30 * index + 30)); }
void pageout::dnc_Click(int index) { adjust(false, std::int16_t(-(60 * index + 60))); }
void pageout::upc_Click(int index) { adjust(false, std::int16_t(60 * index + 60)); }

void pageout::te_Click()
{
    try {
        ui->ImgCtl1->Equalize();
        ui->ImgCtl1->Refresh();
    } catch (const RunError&) {
    }
    MsgBox::Beep();
}

void pageout::resi_Click()
{
    try {
        ui->ImgCtl1->Load(m_prtfile, 0, 0, 1);
    } catch (const RunError&) {
        // the picture on screen stays as it is
    }
}

void pageout::prtrou_Click()
{
    ui->Exitit->setEnabled(false);
    DoEvents::Yield();
    prt();
    EndProgram();
}

void pageout::Exitit_Click() { EndProgram(); }

// ---------------------------------------------------------------- the page

double pageout::RoundHalfEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

pageout::PictureRect pageout::PlacePicture(double w, double h, double P, double Q, double T, double y)
{
    const double S = (Q - 12 * T) / 2;
    const double H = h * P / w;
    const double top = H < S ? y + 12 : y + 36;
    const double width = 0.9 * P;
    const double height = (h / w) * width;
    const double left = (P - width) / 2;
    PictureRect r;
    r.top = int(RoundHalfEven(top));
    r.width = int(RoundHalfEven(width));
    r.height = int(RoundHalfEven(height));
    r.left = int(RoundHalfEven(left));
    // A picture that is tall for its width is scaled down to fit the rest of
    // the page instead of running past its bottom.
    if (r.top + r.height > Q && Q > r.top) {
        r.height = int(std::floor(Q - r.top));
        r.width = int(RoundHalfEven(r.height * w / h));
        r.left = int(RoundHalfEven((P - r.width) / 2));
    }
    return r;
}

bool pageout::WholePdfFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return true;  // a device or pipe: nothing to look at
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 32 || !f.seek(f.size() - 32))
        return false;
    return f.read(32).contains("%%EOF");
}

void pageout::prt()
{
    bool leave = false;
    const char* place = "prt";
    double w = 0, h = 0, P = 0, Q = 0, T = 0, y = 0;
    double tppY = 1;
    QPrinter& printer = vbfunctions::Printer();
    std::optional<QPainter> painter;
    QFont font;
    int lineHeight = 0;
    PictureRect r;

    auto stmt = [&](const std::function<void()>& f) { return procStep(f, place, &leave); };
    // Nothing is placed or printed without a picture: Retry looks again.
    procStep(
        [&] {
            w = ui->ImgCtl1->Width();
            h = ui->ImgCtl1->Height();
            if (!ui->ImgCtl1->HasPicture() || w <= 0 || h <= 0)
                throw RunError(RunError::NoPicture, QStringLiteral("No picture loaded"));
        },
        place, &leave, true);
    if (leave) {
        MsgBox::SetHourglass(false);
        return;
    }
    stmt([&] { MsgBox::SetHourglass(true); });
    stmt([&] {
        tppY = 1440.0 / printer.logicalDpiY();
        // Page width and height in twips divided by twips per pixel: the
        // printable area in printer pixels.
        P = printer.width();
        Q = printer.height();
    });
    // The title, then a line holding a single blank.
    auto printLine = [&](const QString& text) {
        if (!painter) {
            // The job carries the title: a print queue and a PDF show it.
            printer.setDocName(windowTitle());
            painter.emplace();
            if (!painter->begin(&printer)) {
                painter.reset();
                throw RunError(RunError::PrinterError, QStringLiteral("Printer error"));
            }
            font = QFont(this->font(), &printer);
            painter->setFont(font);
            lineHeight = QFontMetrics(font, &printer).height();
        }
        const QFontMetrics fm(font, &printer);
        painter->drawText(QPointF(0, y + fm.ascent()), text);
        y += lineHeight;
    };
    stmt([&] { printLine(windowTitle()); });
    stmt([&] { printLine(QStringLiteral(" ")); });
    stmt([&] {
        // Title height in the window's own font, in twips, in printer pixels.
        const double twips = QFontMetrics(this->font()).height() * double(Twips::PerPixel);
        T = twips / tppY;
    });
    stmt([&] { r = PlacePicture(w, h, P, Q, T, y); });
    stmt([&] { ui->ImgCtl1->Draw(painter ? &*painter : nullptr, r.left, r.top, r.width, r.height); });
    stmt([&] {
        // End the page, then the document: one page, so ending the document does both.
        if (!painter)
            return;
        painter->end();
        // The PDF engine reports no failed write (a full disk): a PDF file
        // that lacks its end was not written whole.
        const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
        if (!file.isEmpty() && !WholePdfFile(file))
            throw RunError(RunError::PrinterError, QStringLiteral("Printer error: %1 was not written whole").arg(file));
        // Nor does it report a job the print system refused.
        const QString refusal = vbfunctions::LastJobRefusal();
        if (!refusal.isEmpty())
            throw RunError(RunError::PrinterError, QStringLiteral("Printer error: %1").arg(refusal));
    });
    MsgBox::SetHourglass(false);
}
