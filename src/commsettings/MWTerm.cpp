#include "MWTerm.h"

#include "COMMCTRL.h"
#include "comm/CommControl.h"
#include "DoEvents.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "ui_MWTerm.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

using namespace RodezOdaz;

std::int16_t MWTerm::FilterShown = 0;
std::int32_t MWTerm::LastFilterIndex = 0;

QRgb TerminalPalette(int index)
{
    static const QRgb colours[16] = {
        qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
        qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
        qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255),
    };
    return colours[std::clamp(index, 0, 15)];
}

namespace {

MWTerm* g_window = nullptr;

// Rows and scroll-back rows the terminal can hold.
constexpr int kMaxRows = 8192;
constexpr int kStartScrollRows = 409;

QString Section(const CommControl* control) { return QStringLiteral("Terminal_") + control->Tag(); }

bool FlagText(const QString& text) { return text == QLatin1String("True") || text == QLatin1String("-1"); }
QString BoolText(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

// A font size as its shortest decimal text (9, 10.5, 9.75).
QString SizeText(double points) { return QString::number(static_cast<float>(points), 'g', 7); }

// The number form of a size for the settings file: a blank before values
// of 0 and above, a point and as many digits as needed.
QString SizeNumber(double points)
{
    const QString t = SizeText(points);
    return points >= 0 ? QStringLiteral(" ") + t : t;
}

// Box drawing of the sample in code page 437: four figures per line.
const unsigned char kBoxes[5][4][5] = {
    {{218, 196, 194, 196, 191}, {201, 205, 203, 205, 187}, {213, 205, 209, 205, 184}, {214, 196, 210, 196, 183}},
    {{179, 32, 179, 32, 179}, {186, 32, 186, 32, 186}, {179, 32, 179, 32, 179}, {186, 32, 186, 32, 186}},
    {{195, 196, 197, 196, 180}, {204, 205, 206, 205, 185}, {198, 205, 216, 205, 181}, {199, 196, 215, 196, 182}},
    {{179, 32, 179, 32, 179}, {186, 32, 186, 32, 186}, {179, 32, 179, 32, 179}, {186, 32, 186, 32, 186}},
    {{192, 196, 193, 196, 217}, {200, 205, 202, 205, 188}, {212, 205, 207, 205, 190}, {211, 196, 208, 196, 189}},
};

// A focus change that the window itself caused (another window, a popup)
// is not the control losing the focus.
bool RealFocusChange(QEvent* event)
{
    const auto* f = static_cast<QFocusEvent*>(event);
    return f->reason() != Qt::ActiveWindowFocusReason && f->reason() != Qt::PopupFocusReason;
}

}  // namespace

MWTerm::MWTerm() : QDialog(nullptr), ui(std::make_unique<Ui::MWTerm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    for (int i = 0; i < 16; ++i) {
        m_fore << findChild<QLabel*>(QStringLiteral("LblForeColor_%1").arg(i));
        m_back << findChild<QLabel*>(QStringLiteral("LblBackColor_%1").arg(i));
    }
    connect(ui->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(ui->CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
    connect(ui->cbScreenFilter, &QComboBox::currentIndexChanged, this, [this] { cbScreenFilter_Click(); });
    connect(ui->ChkEcho, &QCheckBox::toggled, this, [this] { ChkEcho_Click(); });
    connect(ui->ChkBkspDest, &QCheckBox::toggled, this, [this] { ChkBkspDest_Click(); });
    connect(ui->OptCursorType_0, &QRadioButton::toggled, this, [this](bool on) { if (on) OptCursorType_Click(0); });
    connect(ui->OptCursorType_1, &QRadioButton::toggled, this, [this](bool on) { if (on) OptCursorType_Click(1); });
    connect(ui->Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(ui->CmdDropForeColor, &QPushButton::clicked, this, [this] { DropClick(true); });
    connect(ui->CmdDropBackColor, &QPushButton::clicked, this, [this] { DropClick(false); });

    QList<QObject*> watched = {ui->cbEmulation, ui->CmdDropForeColor, ui->CmdDropBackColor, ui->pbForeColor,
                               ui->pbBackColor, ui->PctForeColorSelect, ui->PctBackColorSelect, ui->CommSample};
    for (int i = 0; i < 3; ++i)
        watched << rowBox(i);
    for (int i = 0; i < 16; ++i)
        watched << m_fore[i] << m_back[i];
    for (QObject* o : watched)
        o->installEventFilter(this);
    Form_Load();
}

MWTerm::~MWTerm()
{
    if (g_window == this)
        g_window = nullptr;
}

MWTerm* MWTerm::Load()
{
    if (!g_window)
        g_window = new MWTerm();
    return g_window;
}

MWTerm* MWTerm::Loaded() { return g_window; }

CommControl* MWTerm::Sample() const { return ui->CommSample; }

QLineEdit* MWTerm::rowBox(int index) const
{
    QLineEdit* const boxes[] = {ui->tbRowColScroll_0, ui->tbRowColScroll_1, ui->tbRowColScroll_2};
    return boxes[index];
}

QLabel* MWTerm::square(bool fore, int index) const { return fore ? m_fore[index] : m_back[index]; }
QWidget* MWTerm::panel(bool fore) const { return fore ? ui->PctForeColorSelect : ui->PctBackColorSelect; }
QPushButton* MWTerm::dropButton(bool fore) const { return fore ? ui->CmdDropForeColor : ui->CmdDropBackColor; }

void MWTerm::setSwatch(QWidget* swatch, int index)
{
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, QColor(TerminalPalette(index)));
    swatch->setPalette(pal);
}

void MWTerm::Form_Load()
{
    // Filling a list selects its first item; that is no user's choice.
    const QSignalBlocker b1(ui->cbEmulation), b2(ui->cbScreenFilter);
    for (const char* e : {"TTY", "ANSI-BBS", "VT-52", "VT-100"})
        ui->cbEmulation->addItem(QString::fromLatin1(e));
    for (const char* f : {"Color", "Gray Scale", "Monochrome"})
        ui->cbScreenFilter->addItem(QString::fromLatin1(f));
    ui->cbEmulation->setCurrentIndex(-1);
    ui->cbScreenFilter->setCurrentIndex(-1);

    // The drop buttons sit at the right end of their swatches.
    const QRect inner = ui->pbForeColor->contentsRect();
    ui->pbBackColor->resize(ui->pbForeColor->size());
    for (QPushButton* b : {ui->CmdDropForeColor, ui->CmdDropBackColor})
        b->setGeometry(inner.right() + 1 - 20, inner.top(), 20, inner.height());

    // The swatches and panels hand the focus to the drop buttons; the
    // squares never take it.
    ui->pbForeColor->setFocusPolicy(Qt::ClickFocus);
    ui->pbBackColor->setFocusPolicy(Qt::ClickFocus);
    for (bool fore : {true, false}) {
        QWidget* p = panel(fore);
        p->setFocusPolicy(Qt::NoFocus);
        p->setAutoFillBackground(true);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Button));
        p->setPalette(pal);
        p->raise();
        p->hide();
        QWidget* swatch = fore ? static_cast<QWidget*>(ui->pbForeColor) : ui->pbBackColor;
        const QPoint at = ui->FramColors->pos() + swatch->pos();
        p->move(at.x() + 1, at.y() + swatch->height() - 1);
        for (int i = 0; i < 16; ++i) {
            QLabel* sq = square(fore, i);
            sq->setFocusPolicy(Qt::NoFocus);
            setSwatch(sq, i);
            sq->setCursor(Qt::PointingHandCursor);
        }
    }
    ui->Picture1->setFocusPolicy(Qt::ClickFocus);

    // The sample is a screen only: its port is never opened.
    CommControl* s = ui->CommSample;
    s->setFocusPolicy(Qt::NoFocus);
    s->setAutoSize(0);
    s->setRows(13);
    s->setColumns(36);
    s->setScrollRows(1);
    for (int i = 0; i < 16; ++i)
        s->setPaletteColor(i, TerminalPalette(i));
    COMMCTRL::CenterForm(this);
}

void MWTerm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void MWTerm::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        DialogOK = true;
}

void MWTerm::Form_Activate()
{
    ShowTerminalSample();
    DialogOK = true;
}

void MWTerm::ShowModal()
{
    MWTerm* w = Load();
    w->exec();
    delete w;
}

void MWTerm::ShowTerminalSample()
{
    CommControl* s = ui->CommSample;
    QString description = s->Font() + QLatin1Char(' ') + SizeText(s->FontSize()) + QStringLiteral("pt");
    if (s->FontBold())
        description += QStringLiteral(" Bold");
    if (s->FontItalic())
        description += QStringLiteral(" Italic");
    ui->Frame1->setTitle(QStringLiteral("Sample: ") + description);

    s->setText(QString());
    const char* const lines[] = {"Aa Bb Cc Dd Ee Ff Gg Hh", "Ii Jj Kk Ll Mm Nn Oo Pp", "Qq Rr Ss Tt Uu Vv Ww Xx",
                                 "Yy Zz 1 2 3 4 5 6 7 8 9", "", "Line drawing characters",
                                 "(requires terminal Font.)"};
    for (const char* line : lines)
        s->setDisp(QString::fromLatin1(line) + QStringLiteral("\r\n"));
    for (const auto& line : kBoxes) {
        QByteArray bytes;
        for (int f = 0; f < 4; ++f) {
            for (unsigned char c : line[f])
                bytes.append(static_cast<char>(c));
            bytes.append(f < 3 ? QByteArray(" ") : QByteArray("\r\n"));
        }
        s->setDispBytes(bytes);
    }
}

// ---- keys, focus and clicks ----

bool MWTerm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();

    if (watched == ui->cbEmulation) {
        if (type == QEvent::FocusOut && RealFocusChange(event))
            cbEmulation_LostFocus();
        return QDialog::eventFilter(watched, event);
    }
    for (int i = 0; i < 3; ++i) {
        if (watched != rowBox(i))
            continue;
        if (type == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            const QString text = k->text();
            const bool command = (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
            const bool character = !text.isEmpty() && text[0].isPrint();
            if (character && !command && !(text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')))
                return true;  // swallowed
        } else if (type == QEvent::FocusOut && RealFocusChange(event)) {
            tbRowColScroll_LostFocus(i);
        }
        return QDialog::eventFilter(watched, event);
    }
    for (bool fore : {true, false}) {
        if (watched == dropButton(fore)) {
            if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                && panel(fore)->isVisible()) {
                ClosePalette(fore);
                return true;
            }
            if (type == QEvent::FocusOut && RealFocusChange(event))
                ClosePalette(fore);
        } else if (watched == (fore ? static_cast<QObject*>(ui->pbForeColor) : ui->pbBackColor)
                   || watched == panel(fore)) {
            if (type == QEvent::FocusIn)
                dropButton(fore)->setFocus(Qt::OtherFocusReason);
            if (type == QEvent::Paint && watched == panel(fore)) {
                PaintPanel(panel(fore));
                return true;
            }
        } else {
            for (int i = 0; i < 16; ++i) {
                if (watched == square(fore, i) && type == QEvent::MouseButtonRelease
                    && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    ColorClick(fore, i);
                    return true;
                }
            }
        }
    }
    if (watched == ui->CommSample) {
        // The sample never keeps the focus or a selection.
        if (type == QEvent::FocusIn)
            ui->Picture1->setFocus(Qt::OtherFocusReason);
        if (type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
            // After the sample has handled the mouse.
            QTimer::singleShot(0, this, [this] {
                if (ui->CommSample->SelLength() != 0)
                    ui->CommSample->setSelLength(0);
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MWTerm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        // While a palette is open its drop button has the cancel role.
        for (bool fore : {true, false}) {
            if (panel(fore)->isVisible()) {
                DropClick(fore);
                return;
            }
        }
        CmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void MWTerm::PaintPanel(QWidget* p)
{
    QPainter painter(p);
    const int w = p->width();
    const int h = p->height();
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, 0, h);
    painter.drawLine(0, 0, w, 0);
}

void MWTerm::DropClick(bool fore)
{
    QWidget* p = panel(fore);
    if (p->isVisible()) {
        ClosePalette(fore);
        return;
    }
    ClosePalette(!fore);
    p->raise();
    p->show();
    // While the panel is open Esc closes it instead of cancelling the
    // dialog (keyPressEvent and the drop button's key filter).
    dropButton(fore)->setFocus(Qt::OtherFocusReason);
}

void MWTerm::ClosePalette(bool fore)
{
    panel(fore)->hide();
}

void MWTerm::ColorClick(bool fore, int index)
{
    CommControl* s = ui->CommSample;
    if (fore) {
        setSwatch(ui->pbForeColor, index);
        CurrentEntry.ForeColor = index;
        s->setForeColor(static_cast<short>(index));
    } else {
        setSwatch(ui->pbBackColor, index);
        CurrentEntry.BackColor = index;
        s->setBackColor(static_cast<short>(index));
    }
    ShowTerminalSample();
    ClosePalette(fore);
}

// ---- the controls write CurrentEntry ----

void MWTerm::cbEmulation_LostFocus()
{
    const int i = ui->cbEmulation->currentIndex();
    if (i >= 0)
        CurrentEntry.Emulation = static_cast<Int16>(i + 1);
}

void MWTerm::cbScreenFilter_Click()
{
    const int i = ui->cbScreenFilter->currentIndex();
    if (i < 0)
        return;
    if (FilterShown == 0) {
        CurrentEntry.ColorFilter = static_cast<Int16>(i);
        ui->CommSample->setColorFilter(static_cast<short>(i));
        ShowTerminalSample();
        FilterShown = True16;
        return;
    }
    if (i != LastFilterIndex) {
        LastFilterIndex = i;
        CurrentEntry.ColorFilter = static_cast<Int16>(i);
        ui->CommSample->setColorFilter(static_cast<short>(i));
        ShowTerminalSample();
    }
}

void MWTerm::ChkEcho_Click() { CurrentEntry.Echo = ui->ChkEcho->isChecked() ? True16 : False16; }

void MWTerm::ChkBkspDest_Click() { CurrentEntry.Backspace = ui->ChkBkspDest->isChecked() ? 0 : 1; }

void MWTerm::OptCursorType_Click(int index) { CurrentEntry.CursorType = static_cast<Int16>(index); }

void MWTerm::tbRowColScroll_LostFocus(int index)
{
    // The boxes hold 16-bit numbers: a larger number counts as 32767.
    const double v = std::clamp(LeadingNumber(rowBox(index)->text()), 0.0, 32767.0);
    const auto n = static_cast<Int16>(v);
    if (index == 0)
        CurrentEntry.Rows = n;
    else if (index == 1)
        CurrentEntry.Columns = n;
    else
        CurrentEntry.ScrollRows = n;
    if (CurrentEntry.Rows > kMaxRows) {
        MsgBox::Beep();
        CurrentEntry.Rows = kMaxRows;
        rowBox(0)->setText(ProfileNumber(kMaxRows));
    }
    if (CurrentEntry.ScrollRows > kMaxRows) {
        MsgBox::Beep();
        CurrentEntry.ScrollRows = kMaxRows;
        rowBox(2)->setText(ProfileNumber(kMaxRows));
    }
}

namespace {
// The family's own name of the style with the font's weight and slant, or
// "" when the family has none of that slant.
QString StyleOf(const QFont& font)
{
    const QString family = font.family();
    const bool italic = font.italic();
    const int weight = font.weight();
    QString best;
    int bestDistance = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        // Oblique counts as slanted, as italic does.
        const QFont candidate = QFontDatabase::font(family, style, 10);
        if ((candidate.style() != QFont::StyleNormal) != italic)
            continue;
        const int distance = std::abs(int(candidate.weight()) - weight);
        if (best.isEmpty() || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}
}  // namespace

void MWTerm::Command1_Click()
{
    CommControl* s = ui->CommSample;
    QFont seed(s->Font());
    seed.setPointSizeF(s->FontSize());
    seed.setBold(s->FontBold());
    seed.setItalic(s->FontItalic());
    // The font dialog finds the style to show by its name; a family whose
    // plain style is not called "Normal" ("Book", "Regular") would open on
    // its first style, often an oblique one, and OK would return that.
    const QString style = StyleOf(seed);
    if (!style.isEmpty())
        seed.setStyleName(style);
    QFontDialog dialog(seed, this);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts);
    dialog.setCurrentFont(seed);
    const QFont chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFont() : seed;

    CurrentEntry.FontName = chosen.family();
    CurrentEntry.FontSize = static_cast<float>(chosen.pointSizeF());
    CurrentEntry.FontBold = BoolText(chosen.bold());
    CurrentEntry.FontItalic = BoolText(chosen.italic());
    s->setFont(CurrentEntry.FontName);
    s->setFontSize(CurrentEntry.FontSize);
    s->setFontBold(chosen.bold());
    s->setFontItalic(chosen.italic());
    ShowTerminalSample();
}

void MWTerm::cmdOK_Click()
{
    // Taking the focus first lets a pending lost-focus handler (row boxes,
    // emulation list) write its value before the window closes.
    ui->cmdOK->setFocus(Qt::OtherFocusReason);
    DoEvents::Yield();
    done(QDialog::Accepted);
}

void MWTerm::CmdCancel_Click()
{
    DialogOK = false;
    done(QDialog::Rejected);
    DoEvents::Yield();
}

// ---- filling ----

void MWTerm::FillFromEntry()
{
    const PhoneBookEntry e = CurrentEntry;
    ui->cbEmulation->setCurrentIndex(e.Emulation >= 1 && e.Emulation <= 4 ? e.Emulation - 1 : -1);
    ui->ChkBkspDest->setChecked(std::abs(e.Backspace - 1) != 0);
    ui->ChkEcho->setChecked(e.Echo != 0);
    setSwatch(ui->pbForeColor, e.ForeColor);
    setSwatch(ui->pbBackColor, e.BackColor);
    if (e.ColorFilter >= 0 && e.ColorFilter <= 2)
        ui->cbScreenFilter->setCurrentIndex(e.ColorFilter);
    for (int i = 0; i < 3; ++i) {
        const Int16 v = i == 0 ? e.Rows : i == 1 ? e.Columns : e.ScrollRows;
        rowBox(i)->setText(QString::number(v));
    }
    CommControl* s = ui->CommSample;
    s->setFont(e.FontName);
    s->setFontSize(e.FontSize);
    s->setFontBold(FlagText(e.FontBold));
    s->setFontItalic(FlagText(e.FontItalic));
    s->setForeColor(static_cast<short>(e.ForeColor));
    s->setBackColor(static_cast<short>(e.BackColor));
    if (e.CursorType == 0)
        ui->OptCursorType_0->setChecked(true);
    else if (e.CursorType == 1)
        ui->OptCursorType_1->setChecked(true);
}

void MWTerm::EditEntryTerminalSettings()
{
    MWTerm* w = Load();
    w->FillFromEntry();
    w->setWindowTitle(w->ui->CommSample->Tag() + QStringLiteral(" Terminal Settings"));
    ShowModal();
}

// ---- the public operations on a control ----

void MWTerm::SetTerminalSettings(CommControl* control)
{
    if (!control)
        return;
    PhoneBookEntry& e = CurrentEntry;
    e.Emulation = control->Emulation();
    e.Backspace = control->Backspace();
    e.Echo = control->Echo() != 0 ? True16 : False16;
    e.ForeColor = control->ForeColor();
    e.BackColor = control->BackColor();
    e.ColorFilter = control->ColorFilter();
    e.Rows = control->Rows();
    e.Columns = control->Columns();
    e.ScrollRows = control->ScrollRows();
    e.CursorType = control->CursorType();
    e.FontName = control->Font();
    e.FontSize = static_cast<float>(control->FontSize());
    e.FontBold = BoolText(control->FontBold());
    e.FontItalic = BoolText(control->FontItalic());

    MWTerm* w = Load();
    w->FillFromEntry();
    const QString screen = control->Text();
    w->setWindowTitle(control->Tag() + QStringLiteral(" Terminal Settings"));
    ShowModal();
    if (!DialogOK)
        return;

    // The font passes through a sample once more, so the font's own
    // normalisation of name, size and style applies.
    w = Load();
    CommControl* s = w->ui->CommSample;
    s->setFont(e.FontName);
    s->setFontSize(e.FontSize);
    s->setFontBold(FlagText(e.FontBold));
    s->setFontItalic(FlagText(e.FontItalic));

    control->setEmulation(e.Emulation);
    control->setBackspace(e.Backspace);
    control->setEcho(e.Echo);
    control->setForeColor(static_cast<short>(e.ForeColor));
    control->setBackColor(static_cast<short>(e.BackColor));
    control->setColorFilter(e.ColorFilter);
    control->setRows(e.Rows);
    control->setColumns(e.Columns);
    control->setScrollRows(e.ScrollRows);
    control->setFont(s->Font());
    control->setFontSize(s->FontSize());
    control->setFontBold(s->FontBold());
    control->setFontItalic(s->FontItalic());
    control->setCursorType(e.CursorType);

    // The keys hold what the dialog holds; the terminal keeps what it can
    // show of it (its widest screen for more columns, for instance), and
    // the loader puts the same limits on the stored values at the next start.
    ProfileFile ini(COMMCTRL::IniPath());
    const QString section = Section(control);
    auto put = [&](const char* key, const QString& value) { ini.writeString(section, QString::fromLatin1(key), value); };
    put("Emulation", ProfileNumber(e.Emulation));
    put("Backspace", ProfileNumber(e.Backspace));
    put("Echo(Duplex)", ProfileNumber(e.Echo));
    put("ForeColor", ProfileNumber(e.ForeColor));
    put("BackColor", ProfileNumber(e.BackColor));
    put("ScreenFilter", ProfileNumber(e.ColorFilter));
    put("Rows", ProfileNumber(e.Rows));
    put("Columns", ProfileNumber(e.Columns));
    put("ScrollRows", ProfileNumber(e.ScrollRows));
    put("FontName", e.FontName);
    put("Fontsize", SizeNumber(e.FontSize));
    put("FontBold", e.FontBold);
    put("FontItalic", e.FontItalic);
    put("CursorType", ProfileNumber(e.CursorType));

    control->setText(screen);
    delete w;
}

bool MWTerm::TerminalSettingsStored(const CommControl* control)
{
    if (!control)
        return false;
    const ProfileFile ini(COMMCTRL::IniPath());
    return ToInt16(ini.readInt(Section(control), QStringLiteral("Emulation"), 0)) != 0;
}

void MWTerm::LoadTerminalSettings(CommControl* control)
{
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    if (control->CDHolding()) {
        SetLastResult(ModemOnlineCannotInit);
        return;
    }
    InitCommConstants();

    // The first of these names the system has wins; with none of them the
    // terminal keeps the system's fixed-pitch font.
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if (!control->setFont(fixed))
        control->setFont(QStringLiteral("Monospace"));
    for (const char* name : {"Courier", "System", "Terminal"})
        control->setFont(QString::fromLatin1(name));

    control->setRows(25);
    control->setColumns(80);
    control->setScrollRows(kStartScrollRows);
    control->setAutoSize(True16);
    control->setAutoScroll(4);
    control->setXferProtocol(CommControl::Zmodem);
    control->setRThreshold(0);
    control->setAutoProcess(3);
    EchoReceived = True16;

    const ProfileFile ini(COMMCTRL::IniPath());
    const QString section = Section(control);
    auto number = [&](const char* key, int def) {
        return static_cast<Int16>(ToInt16(ini.readInt(section, QString::fromLatin1(key), def)));
    };
    auto text = [&](const char* key, const QString& def, int buffer) {
        return ini.readString(section, QString::fromLatin1(key), def, buffer);
    };

    const Int16 emulation = number("Emulation", 0);
    if (emulation == 0) {
        control->setEmulation(2);
        SetTerminalSettings(control);
        return;
    }
    control->setEmulation(emulation);

    // Names and sizes are read whole; a font the system lacks is passed over.
    control->setFont(text("FontName", control->Font(), 256));
    const QString size = text("Fontsize", QStringLiteral("9.1"), 64);
    DoEvents::Yield();
    control->setFontSize(LeadingNumber(size));
    control->setFontBold(FlagText(text("FontBold", QStringLiteral("False"), 5)));
    control->setFontItalic(FlagText(text("FontItalic", QStringLiteral("False"), 5)));
    DoEvents::Yield();

    control->setBackColor(number("BackColor", 1));
    control->setForeColor(number("ForeColor", 15));
    Int16 columns = number("Columns", 80);
    if (columns < 1)
        columns = 80;
    control->setColumns(columns);
    auto rowsOf = [](Int16 v) { return static_cast<short>(std::clamp<int>(v, 1, kMaxRows)); };
    control->setRows(rowsOf(number("Rows", 25)));
    control->setScrollRows(rowsOf(number("ScrollRows", kStartScrollRows)));
    control->setCursorType(number("CursorType", 0));
    control->setBackspace(number("Backspace", 0));
    control->setEcho(FlagText(text("Echo(Duplex)", QString(), 5)) ? True16 : False16);

    // The screen comes back with one line end after its text.
    QString screen = control->Text();
    control->setText(QString());
    while (screen.endsWith(QStringLiteral("\r\n")))
        screen.chop(2);
    control->setDisp(screen + CRLF);
}
