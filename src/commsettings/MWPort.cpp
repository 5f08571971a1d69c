#include "MWPort.h"

#include "COMMCTRL.h"
#include "comm/CommControl.h"
#include "DoEvents.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "ui_MWPort.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <cstdlib>

using namespace RodezOdaz;

namespace {

MWPort* g_window = nullptr;
std::function<void()> g_endHandler;
bool g_endRequested = false;

QString Section(const CommControl* control) { return QStringLiteral("Port_") + control->Tag(); }

// Selects an item from code; the list's handler runs as for the user's
// choice. An index outside the list selects nothing.
void Select(QComboBox* list, int index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// The numeric value of a text as the legacy conversion reads it: the leading
// number, 0 when there is none.
double NumericValue(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    while (end < t.size() && (t[end].isDigit() || (t[end] == QLatin1Char('.') && !t.left(end).contains('.'))
                              || (end == 0 && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))))
        ++end;
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

// A stored line flag counts as on only for "True" or "-1".
bool FlagText(const QString& text) { return text == QLatin1String("True") || text == QLatin1String("-1"); }

// The first baud item whose text occurs within the given text, or -1.
int BaudItem(QComboBox* list, const QString& baud)
{
    for (int i = 0; i < 10 && i < list->count(); ++i)
        if (baud.contains(list->itemText(i)))
            return i;
    return -1;
}

// The first parity item whose first letter equals the letter in capitals.
int ParityItem(QComboBox* list, const QString& parity)
{
    const QString p = parity.toUpper();
    for (int i = 0; i < 5 && i < list->count(); ++i)
        if (list->itemText(i).left(1) == p)
            return i;
    return -1;
}

class BusyGuard {
public:
    explicit BusyGuard(Int16 code) : m_kept(BusyCode) { BusyCode = code; }
    ~BusyGuard() { BusyCode = m_kept; }

private:
    Int16 m_kept;
};

}  // namespace

MWPort::MWPort() : QDialog(nullptr), ui(std::make_unique<Ui::MWPort>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    connect(ui->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(ui->CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
    connect(ui->CmbComPort, &QComboBox::currentIndexChanged, this, [this] { CmbComPort_Click(); });
    connect(ui->CmbBaudRate, &QComboBox::currentIndexChanged, this, [this] { CmbBaudRate_Click(); });
    connect(ui->CmbDataBits, &QComboBox::currentIndexChanged, this, [this] { CmbDataBits_Click(); });
    connect(ui->CmbParity, &QComboBox::currentIndexChanged, this, [this] { CmbParity_Click(); });
    connect(ui->CmbStopBits, &QComboBox::currentIndexChanged, this, [this] { CmbStopBits_Click(); });
    connect(ui->ChkHandshakingSoftware, &QCheckBox::toggled, this, [this] { ChkHandshakingSoftware_Click(); });
    connect(ui->ChkHandshakingHardware, &QCheckBox::toggled, this, [this] { ChkHandshakingHardware_Click(); });
    connect(ui->ChkDTREnable, &QCheckBox::toggled, this, [this] { ChkDTREnable_Click(); });
    connect(ui->ChkRTSEnable, &QCheckBox::toggled, this, [this] { ChkRTSEnable_Click(); });
    Form_Load();
}

MWPort::~MWPort()
{
    if (g_window == this)
        g_window = nullptr;
}

MWPort* MWPort::Load()
{
    if (!g_window)
        g_window = new MWPort();
    return g_window;
}

MWPort* MWPort::Loaded() { return g_window; }

void MWPort::SetEndHandler(std::function<void()> handler) { g_endHandler = std::move(handler); }
bool MWPort::EndRequested() { return g_endRequested; }
void MWPort::ClearEndRequested() { g_endRequested = false; }

void MWPort::Form_Load()
{
    // Filling a list selects its first item; that is no user's choice.
    const QSignalBlocker b1(ui->CmbComPort), b2(ui->CmbBaudRate), b3(ui->CmbDataBits), b4(ui->CmbParity),
        b5(ui->CmbStopBits);
    for (int i = 1; i <= 16; ++i)
        ui->CmbComPort->addItem(QString::number(i));
    for (const char* b : {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"})
        ui->CmbBaudRate->addItem(QString::fromLatin1(b));
    for (const char* d : {"5", "6", "7", "8"})
        ui->CmbDataBits->addItem(QString::fromLatin1(d));
    for (const char* p : {"Even", "Odd", "None", "Mark", "Space"})
        ui->CmbParity->addItem(QString::fromLatin1(p));
    for (const char* s : {"1", "1.5", "2"})
        ui->CmbStopBits->addItem(QString::fromLatin1(s));
    for (QComboBox* list : {ui->CmbComPort, ui->CmbBaudRate, ui->CmbDataBits, ui->CmbParity, ui->CmbStopBits})
        list->setCurrentIndex(-1);
    adjustSize();
    COMMCTRL::CenterForm(this);
}

void MWPort::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void MWPort::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        Form_Activate();
}

void MWPort::Form_Activate() { DialogOK = true; }

void MWPort::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        CmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void MWPort::ShowModal()
{
    MWPort* w = Load();
    w->exec();
    delete w;
    if (g_endRequested) {
        if (g_endHandler)
            g_endHandler();
        else
            std::exit(0);
    }
}

void MWPort::cmdOK_Click()
{
    done(QDialog::Accepted);
    DoEvents::Yield();
}

void MWPort::CmdCancel_Click()
{
    if (FirstPortSetup) {
        const int answer = MsgBox::Show(QStringLiteral("This will end your application"), MsgBox::OKCancel,
                                        QStringLiteral("Port Setup"));
        if (answer != MsgBox::IdOK)
            return;
        g_endRequested = true;
    }
    DialogOK = false;
    done(QDialog::Rejected);
    DoEvents::Yield();
}

// ---- the controls write CurrentEntry ----

void MWPort::CmbComPort_Click()
{
    const int i = ui->CmbComPort->currentIndex();
    if (i >= 0)
        CurrentEntry.CommPort = static_cast<Int16>(i + 1);
}

void MWPort::CmbBaudRate_Click()
{
    if (ui->CmbBaudRate->currentIndex() >= 0)
        CurrentEntry.Baud = ui->CmbBaudRate->currentText();
}

void MWPort::CmbDataBits_Click()
{
    if (ui->CmbDataBits->currentIndex() >= 0)
        CurrentEntry.DataBits = ui->CmbDataBits->currentText();
}

void MWPort::CmbParity_Click()
{
    if (ui->CmbParity->currentIndex() >= 0)
        CurrentEntry.Parity = ui->CmbParity->currentText().left(1);
}

void MWPort::CmbStopBits_Click()
{
    if (ui->CmbStopBits->currentIndex() >= 0)
        CurrentEntry.StopBits = ui->CmbStopBits->currentText();
}

void MWPort::ChkHandshakingSoftware_Click()
{
    const Int16 value = ui->ChkHandshakingSoftware->isChecked() ? 1 : 0;
    CurrentEntry.Handshaking = static_cast<Int16>((CurrentEntry.Handshaking & 2) | value);
}

void MWPort::ChkHandshakingHardware_Click()
{
    const bool on = ui->ChkHandshakingHardware->isChecked();
    if (on) {
        CurrentEntry.RTSEnable = True16;
        ui->ChkRTSEnable->setChecked(true);
        ui->ChkRTSEnable->setEnabled(false);
    } else {
        ui->ChkRTSEnable->setEnabled(true);
    }
    CurrentEntry.Handshaking = static_cast<Int16>((on ? 2 : 0) | (CurrentEntry.Handshaking & 1));
}

void MWPort::ChkDTREnable_Click() { CurrentEntry.DTREnable = ui->ChkDTREnable->isChecked() ? True16 : False16; }

void MWPort::ChkRTSEnable_Click() { CurrentEntry.RTSEnable = ui->ChkRTSEnable->isChecked() ? True16 : False16; }

// ---- the entry editor's filling ----

void MWPort::FillFromEntry()
{
    const PhoneBookEntry e = CurrentEntry;
    Select(ui->CmbComPort, e.CommPort - 1);
    const int baud = BaudItem(ui->CmbBaudRate, e.Baud);
    if (baud >= 0)
        Select(ui->CmbBaudRate, baud);
    const int parity = ParityItem(ui->CmbParity, e.Parity);
    if (parity >= 0)
        Select(ui->CmbParity, parity);
    Select(ui->CmbDataBits, static_cast<int>(NumericValue(e.DataBits)) - 5);
    Select(ui->CmbStopBits, static_cast<int>(NumericValue(e.StopBits) * 2) - 2);
    ui->ChkHandshakingHardware->setChecked(e.Handshaking >= 2);
    ui->ChkHandshakingSoftware->setChecked((e.Handshaking & 1) != 0);
    ui->ChkDTREnable->setChecked(e.DTREnable != 0);
    ui->ChkRTSEnable->setChecked(e.RTSEnable != 0);
    if (ui->ChkHandshakingHardware->isChecked()) {
        ui->ChkRTSEnable->setChecked(true);
        ui->ChkRTSEnable->setEnabled(false);
    }
}

void MWPort::EditEntryPortSettings()
{
    MsgBox::SetHourglass(true);
    MWPort* w = Load();
    w->setWindowTitle(QStringLiteral("Phone Book Port Setup"));
    w->FillFromEntry();
    MsgBox::SetHourglass(false);
    ShowModal();
}

// ---- the public operations on a control ----

void MWPort::SetPortSettings(CommControl* control)
{
    DoEvents::Yield();
    BusyGuard busy(BusySetPortSettings);
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    MsgBox::SetHourglass(true);
    MWPort* w = Load();
    Ui::MWPort* ui = w->ui.get();

    CurrentEntry.CommPort = control->CommPort();
    Select(ui->CmbComPort, CurrentEntry.CommPort - 1);

    QString baud, parity, dataBits, stopBits;
    SplitSettings(control->Settings(), baud, parity, dataBits, stopBits);
    const int baudItem = BaudItem(ui->CmbBaudRate, baud);
    if (baudItem >= 0) {
        CurrentEntry.Baud = baud;
        Select(ui->CmbBaudRate, baudItem);
    }
    const int parityItem = ParityItem(ui->CmbParity, parity);
    if (parityItem >= 0) {
        CurrentEntry.Parity = ui->CmbParity->itemText(parityItem).left(1);
        Select(ui->CmbParity, parityItem);
    }
    CurrentEntry.DataBits = dataBits;
    Select(ui->CmbDataBits, static_cast<int>(NumericValue(dataBits)) - 5);
    CurrentEntry.StopBits = stopBits;
    Select(ui->CmbStopBits, static_cast<int>(NumericValue(stopBits) * 2) - 2);

    CurrentEntry.DTREnable = control->DTREnable() ? True16 : False16;
    ui->ChkDTREnable->setChecked(CurrentEntry.DTREnable != 0);
    CurrentEntry.RTSEnable = control->RTSEnable() ? True16 : False16;
    ui->ChkRTSEnable->setChecked(CurrentEntry.RTSEnable != 0);

    CurrentEntry.Handshaking = control->Handshaking();
    ui->ChkHandshakingSoftware->setChecked((CurrentEntry.Handshaking & 1) != 0);
    ui->ChkHandshakingHardware->setChecked(CurrentEntry.Handshaking >= 2);

    MsgBox::SetHourglass(false);
    w->setWindowTitle(control->Tag() + QStringLiteral(" Setup"));
    ShowModal();

    if (!DialogOK || g_endRequested)
        return;

    ProfileFile ini(COMMCTRL::IniPath());
    const QString section = Section(control);
    control->setInputLen(0);

    // A settings text that cannot be joined (no valid rate chosen) leaves
    // the control's own settings in force; the key gets what the control
    // holds. So does a text the open port refuses (1.5 stop bits, a parity
    // the device cannot do): the user is told once the rest is applied.
    QString settings;
    QString p = CurrentEntry.Parity;
    QString refused;
    if (MakeSettings(settings, CurrentEntry.Baud, p, CurrentEntry.DataBits, CurrentEntry.StopBits) &&
        !control->setSettings(settings))
        refused = control->LastError();
    ini.writeString(section, QStringLiteral("Settings"), control->Settings());

    control->setDTREnable(CurrentEntry.DTREnable != 0);
    ini.writeString(section, QStringLiteral("DTREnable"), ProfileNumber(control->DTREnable() ? -1 : 0));
    control->setRTSEnable(CurrentEntry.RTSEnable != 0);
    ini.writeString(section, QStringLiteral("RTSEnable"), ProfileNumber(control->RTSEnable() ? -1 : 0));
    control->setHandshaking(CurrentEntry.Handshaking);
    ini.writeString(section, QStringLiteral("Handshaking"), ProfileNumber(control->Handshaking()));

    if (control->PortOpen())
        control->setPortOpen(false);
    control->setCommPort(CurrentEntry.CommPort);

    // What the port refuses: the reason, then the dialog again, showing the
    // settings still in force.
    const auto tellAndAskAgain = [control](const QString& why) {
        MsgBox::SetHourglass(false);
        MsgBox::Show(why, MsgBox::OKOnly);
        SetPortSettings(control);
    };
    if (!control->setPortOpen(true)) {
        tellAndAskAgain(control->LastError());
        return;
    }
    ini.writeString(section, QStringLiteral("Comm Port"), ProfileNumber(control->CommPort()));
    if (Recording) {
        RecordScriptStep(QStringLiteral("PORT"), ProfileNumber(control->CommPort()));
        RecordScriptStep(QStringLiteral("SETTINGS"), control->Settings());
    }
    if (!refused.isEmpty())
        tellAndAskAgain(refused);
}

bool MWPort::PortSettingsStored(const CommControl* control)
{
    if (!control)
        return false;
    const ProfileFile ini(COMMCTRL::IniPath());
    const QString section = Section(control);
    const struct { const char* key; int buffer; } keys[] = {
        {"Comm Port", 4}, {"Settings", 20}, {"DTREnable", 5}, {"RTSEnable", 5}, {"Handshaking", 3},
    };
    for (const auto& k : keys)
        if (ini.readString(section, QString::fromLatin1(k.key), QString(), k.buffer).isEmpty())
            return false;
    return true;
}

void MWPort::LoadPortSettings(CommControl* control)
{
    BusyGuard busy(BusyLoadPortSettings);
    if (!ConstantsReady)
        InitCommConstants();
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    const bool wasOpen = control->PortOpen();
    if (wasOpen)
        control->setPortOpen(false);

    const ProfileFile ini(COMMCTRL::IniPath());
    const QString section = Section(control);
    auto read = [&](const char* key, int buffer, QString& out) {
        out = ini.readString(section, QString::fromLatin1(key), QString(), buffer);
        return !out.isEmpty();
    };

    bool complete = false;
    QString v;
    if (read("Comm Port", 4, v)) {
        control->setCommPort(static_cast<short>(NumericValue(v)));
        if (read("Settings", 20, v)) {
            control->setSettings(v.trimmed());
            if (read("DTREnable", 5, v)) {
                control->setDTREnable(FlagText(v));
                if (read("RTSEnable", 5, v)) {
                    control->setRTSEnable(FlagText(v));
                    if (read("Handshaking", 3, v)) {
                        control->setHandshaking(static_cast<short>(NumericValue(v)));
                        complete = true;
                    }
                }
            }
        }
    }

    if (complete && (!wasOpen || control->setPortOpen(true)))
        return;

    FirstPortSetup = True16;
    SetPortSettings(control);
    FirstPortSetup = False16;
}
