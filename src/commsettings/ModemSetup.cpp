// InitModem reads every modem string of the settings section whole, up to
// the width of its record field (the hang-up string holds 50 characters,
// the others 30; the legacy code cut them at 23).
#include "ModemSetup.h"

#include "COMMCTRL.h"
#include "MWModem.h"
#include "MWPort.h"
#include "ModemDB.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "ReceiveOff.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"

#include <QPointer>

using namespace RodezOdaz;

namespace MWMODEM1 {

namespace {

PortSettingsLoader g_loader;

const QString TagMessage = QStringLiteral(
    "You have not set the Tag property of this comm control. RodezOdaz must identify each comm control by its "
    "Tag property. Please set the Tag property of each comm control in your project to a unique string.");

}  // namespace

void SetPortSettingsLoader(PortSettingsLoader loader)
{
    g_loader = std::move(loader);
}

namespace {

void LoadPortSettings(CommControl* control)
{
    if (g_loader)
        g_loader(control);
    else
        MWPort::LoadPortSettings(control);
}

}  // namespace

bool ModemStored(const CommControl* control)
{
    if (!control)
        return false;
    const ProfileFile ini(COMMCTRL::IniPath());
    const QString number = ini.readString(QStringLiteral("Modem_") + control->Tag(), QStringLiteral("ModemNumber"),
                                          QString(), 10);
    return RodezOdaz::LeadingInteger(number) != 0;
}

void InitModem(CommControl* control)
{
    if (!control) {
        SetLastResult(ControlNotAccessible);
        return;
    }
    QPointer<CommControl> c(control);
    const bool wasOpen = control->PortOpen();
    RodezOdaz::ReceiveOff receiveOff(control);
    SetLastResult(0);
    if (control->CDHolding()) {
        SetLastResult(ModemOnlineCannotInit);
        return;
    }
    if (ConstantsReady == 0)
        InitCommConstants();

    const QString section = QStringLiteral("Modem_") + control->Tag();
    const ProfileFile ini(COMMCTRL::IniPath());
    auto read = [&](const char* key, int buffer) {
        return ini.readString(section, QString::fromLatin1(key), QString(), buffer);
    };
    const std::int32_t number = RodezOdaz::LeadingInteger(read("ModemNumber", 10));
    if (number == 0) {
        SetupModem(control);
        if (!c)
            return;
    } else {
        PortTags.append(QString());
        PortModems.append(ModemRecord());
        const qsizetype n = PortTags.size();
        ModemRecord& slot = PortModems[n - 1];
        slot.ModemNumber = number;
        if (n > 1 && control->Tag().isEmpty()) {
            MsgBox::Show(TagMessage, MsgBox::OKOnly);
            return;
        }
        PortTags[n - 1] = control->Tag();
        auto text = [&](const char* key, int buffer, const char* fallback, int width) {
            const QString v = read(key, buffer);
            return ModemDB::Fixed(v.isEmpty() ? QString::fromLatin1(fallback) : v, width);
        };
        using namespace ModemDB;
        slot.Model = text("ModemName", 128, "Generic 2400 Baud Modem", ModelWidth);
        const QString baud = read("HighestBaud", 10);
        slot.HighestBaud = baud.isEmpty() ? 2400 : RodezOdaz::LeadingInteger(baud);
        slot.InitString = text("InitString", InitWidth + 1, "ATZ^M", InitWidth);
        slot.Connect = text("Connect", 128, "CONNECT", ConnectWidth);
        slot.Attention = text("Attention", AttentionWidth + 1, "AT", AttentionWidth);
        slot.Hangup = text("Hangup", HangupWidth + 1, "ATH^M", HangupWidth);
        slot.Reset = text("Reset", ResetWidth + 1, "ATZ^M", ResetWidth);
        slot.Answer = text("Answer", AnswerWidth + 1, "ATA^M", AnswerWidth);
        slot.Dial = text("Dial", DialWidth + 1, "ATDT", DialWidth);
        slot.Busy = text("Busy", BusyWidth + 1, "BUSY", BusyWidth);
    }

    // From here on a step that fails (a port that will not open) is passed over.
    Int16 i = GetCommIndex(control);
    if (!wasOpen)
        control->setPortOpen(true);
    if (!PortModems[i - 1].Model.contains(QLatin1String("Null Modem"))) {
        ShowScriptStatus(StPlainText, QStringLiteral("Initializing Modem..."));
        LoadPortSettings(control);
        if (!c)
            return;
        MsgBox::SetHourglass(true);
        bool retried = false;
        Int16 timeout = 10;
        i = GetCommIndex(control);
        ModemRecord& slot = PortModems[i - 1];
        slot.InitString = COMMCTRL::CleanString(slot.InitString);
        const QString init = CaretToCtrl(slot.InitString);
        const int cr = init.indexOf(QChar(13));
        if (cr >= 0) {
            const QString first = COMMCTRL::CleanString(init.left(cr + 1));
            for (;;) {
                QString command = first;
                Int16 count = 1, response = 0;
                SendModemCmd(control, command, count, timeout, response);
                if (!c) {
                    MsgBox::SetHourglass(false);
                    return;
                }
                if (response == RespOK)
                    break;
                if (response == RespError || response == RespTimeout) {
                    if (!retried) {
                        timeout = static_cast<Int16>(timeout + 10);
                        retried = true;
                        continue;
                    }
                    MsgBox::SetHourglass(false);
                    MsgBox::Show(QStringLiteral("Modem Setup Error: Please re-configure your modem."),
                                 MsgBox::OKOnly);
                    return;
                }
                MsgBox::SetHourglass(false);
                ShowScriptStatus(StPlainText, ResultMessage());
                return;
            }
        }
    }
    MsgBox::SetHourglass(false);
    i = GetCommIndex(control);
    ModemRecord& slot = PortModems[i - 1];
    slot.Model = COMMCTRL::CleanString(slot.Model);
    ShowScriptStatus(StPlainText, QStringLiteral("Online: ") + slot.Model);
}

void SetupModem(CommControl* control)
{
    if (!control)
        return;
    QPointer<CommControl> c(control);
    const bool wasOpen = control->PortOpen();
    // The control's port and settings as they were, for a dialog that
    // chooses nothing (its port test changes both).
    const short keptPort = control->CommPort();
    const QString keptDevice = control->DevicePath();
    const QString keptSettings = control->Settings();
    if (wasOpen)
        control->setPortOpen(false);
    ActiveComm = control;
    BusyCode = BusySetupModem;

    MWModem* dialog = MWModem::Instance();
    dialog->setWindowTitle(control->Tag() + QStringLiteral(" Modem Settings"));
    dialog->exec();
    if (!c)
        return;
    const bool chosen = !dialog->Tag().isEmpty();
    if (!chosen) {
        if (control->CommPort() != keptPort)
            control->setCommPort(keptPort);
        if (control->DevicePath() != keptDevice)
            control->setDevicePath(keptDevice);
    }
    control->setSettings(keptSettings);
    if (!wasOpen)
        return;
    control->setPortOpen(true);
    if (!chosen)
        return;
    QString attention = COMMCTRL::CleanString(PortModems[GetCommIndex(control) - 1].Attention);
    Int16 count = 1, response = 0;
    SendModemCmd(control, attention, count, 1, response);
}

}  // namespace MWMODEM1
