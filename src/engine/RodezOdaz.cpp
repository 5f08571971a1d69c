#include "RodezOdaz.h"

#include "StatusSink.h"

#include <QHash>
#include <QStringList>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace RodezOdaz {

Int16 LastResult = 0;
Int16 BusyCode = 0;
Int16 CancelRequested = 0;
bool ShuttingDown = false;
Int16 EchoReceived = 0;
Int16 Recording = 0;
Int16 ScriptRunning = 0;
Int16 FirstPortSetup = 0;
CommControl* ActiveComm = nullptr;
Int16 ConstantsReady = 0;
QString PendingInput;
QString CR, LF, CRLF, EscChar, BackspaceChar, SpaceChar;
bool DialogOK = false;
PhoneBookEntry CurrentEntry;
QList<QPair<QString, QString>> RecordedSteps;
int RecordTrimLength = 0;
std::int32_t MaxModemNumber = 0;
QList<QString> PortTags;
QList<ModemRecord> PortModems;
Int16 MW_TransferType = 0;
Int16 TransferProtocol = 0;
QString TransferFile;
QString TransferDir;

namespace {
// Uses under way per control (only controls with one are listed).
QHash<const CommControl*, int>& lineUses()
{
    static QHash<const CommControl*, int> uses;
    return uses;
}
}  // namespace

LineUse::LineUse(const CommControl* control) : m_control(control)
{
    if (m_control)
        ++lineUses()[m_control];
}

void LineUse::release()
{
    if (!m_control)
        return;
    auto it = lineUses().find(m_control);
    if (it != lineUses().end() && --it.value() <= 0)
        lineUses().erase(it);
    m_control = nullptr;
}

bool LineInUse(const CommControl* control) { return control && lineUses().contains(control); }

void SetLastResult(long long code)
{
    LastResult = static_cast<Int16>(static_cast<std::uint16_t>(code & 0xFFFF));
}

Int16 GetLastResult() { return LastResult; }

QString ResultMessage()
{
    struct Row { Int16 code; const char* text; };
    static const Row table[] = {
        {-102, "Process Canceled By User"},
        {-103, "Carrier Lost. The Call Has Been Disconnected"},
        {-104, "The Specified Port Is Not Open"},
        {-105, "The Specified Comm Control Can Not Be Accessed"},
        {-106, "Timeout Error"},
        {100, "File sent ok."},
        {101, "File not found."},
        {102, "Error reading file."},
        {250, "No Current Modems. Please configure your modem."},
        {300, "Modem Disconnected"},
        {301, "Modem Could Not Be Disconnected"},
        {302, "Modem Is Not Online"},
        {400, "Modem Initialized"},
        {401, "Invalid Baud Rate, No Modem Found, Or Modem Is Turned Off Or Not Connected"},
        {402, "Modem Is Online And Cannot Be Initialized"},
        {403, "Invalid Port number Specified"},
        {404, "Invalid Settings Specified"},
        {405, "Specified baud rate is not supported by the comm control/driver"},
        {406, "Specified baud rate is not supported by your modem"},
        {500, "Port opened ok"},
        {501, "No ports are avaiable"},
        {502, "The specified settings are invalid"},
        {600, "A valid result code was returned. Check Result"},
        {5100, "Script Completed"},
        {5101, "An invalid script filename was specified."},
        {5102, "An Invalid port was specified."},
        {5103, "Invalid settings were specified."},
        {5104, "An invalid protocol was specified."},
        {5105, "An invalid transfer filename was specified."},
        {5106, "Invalid script command, or syntax error."},
        {5107, "The specified command is not supported by the comm control."},
        {603, "No port was specified."},
        {5109, "Tried to transfer a file with no protocol set."},
        {700, "Valid DERERIDO MESSAGE sent."},
        {801, "No command was specified."},
        {800, "Command sent ok."},
        {900, "The wait string was received"},
        {1000, "Caller Is Connected"},
    };
    for (const Row& r : table)
        if (r.code == LastResult)
            return QString::fromLatin1(r.text);
    return QString();
}

void ShowScriptStatus(int code, const QString& text)
{
    QString status;
    switch (code) {
    case StInitPort: status = QStringLiteral("Script: Initializing the port.."); break;
    case StWaitingFor: status = QStringLiteral("Script: Waiting For ") + text; break;
    case StSending: status = QStringLiteral("Script: Sending ") + text; break;
    case StPortSetAt: status = QStringLiteral("Script: Port is set at ") + text; break;
    case StCapturing: status = QStringLiteral("Script: Capturing to ") + text; break;
    case StDialing: status = QStringLiteral("Script: Dialing ") + text; break;
    case StHangingUp: status = QStringLiteral("Script: Hanging up"); break;
    case StUploading: status = QStringLiteral("Script: Uploading ") + text; break;
    case StDownloading: status = QStringLiteral("Script: Downloading ") + text; break;
    case StScriptRedial: status = QStringLiteral("Script: Redial #") + text; break;
    case StDialingNumber: status = QStringLiteral("Dialing ") + text; break;
    case StRedialAttempt: status = QStringLiteral("Redial Attempt # ") + text; break;
    case StPlainText: status = text; break;
    default: break;  // empty: the status line shows its previous text again
    }
    StatusSink::Show(status);
}

QString CaretToCtrl(const QString& text)
{
    QString s = text;
    for (;;) {
        const int at = s.indexOf(QLatin1Char('^'));
        if (at < 0)
            return s;
        if (at == s.size() - 1)
            return s;  // a lone caret at the end has no partner: kept as it is
        const int code = s.at(at + 1).toUpper().unicode() - 64;
        if (code >= 1 && code <= 31)
            s.replace(at, 2, QChar(code));
        else
            s.remove(at, 2);
    }
}

QString CtrlToCaret(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 1 && u <= 31) {
            out += QLatin1Char('^');
            out += QChar(u + 64);
        } else {
            out += c;
        }
    }
    return out;
}

const QStringList& BaudRates()
{
    static const QStringList l = {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                  "19200", "28800", "38400", "57600", "115200", "230400"};
    return l;
}
const QStringList& Parities()
{
    static const QStringList l = {"E", "O", "N", "S", "M"};
    return l;
}
const QStringList& DataBitsList()
{
    static const QStringList l = {"4", "5", "6", "7", "8"};
    return l;
}
const QStringList& StopBitsList()
{
    static const QStringList l = {"1", "1.5", "2"};
    return l;
}

bool SplitSettings(const QString& settings, QString& baud, QString& parity, QString& dataBits, QString& stopBits)
{
    const int comma = settings.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    baud = settings.left(comma);
    if (!BaudRates().contains(baud))
        return false;
    parity = settings.mid(comma + 1, 1).toUpper();
    if (!Parities().contains(parity))
        return false;
    dataBits = settings.mid(comma + 3, 1);
    if (!DataBitsList().contains(dataBits))
        return false;
    stopBits = settings.mid(comma + 5);
    return StopBitsList().contains(stopBits);
}

bool MakeSettings(QString& settings, const QString& baud, QString& parity, const QString& dataBits, const QString& stopBits)
{
    if (!BaudRates().contains(baud))
        return false;
    parity = parity.toUpper();
    if (!Parities().contains(parity))
        return false;
    if (!DataBitsList().contains(dataBits))
        return false;
    if (!StopBitsList().contains(stopBits))
        return false;
    settings = baud + QLatin1Char(',') + parity + QLatin1Char(',') + dataBits + QLatin1Char(',') + stopBits;
    return true;
}

void RecordScriptStep(const QString& command, const QString& argument)
{
    RecordedSteps.append(qMakePair(command, argument));
}

void InitCommConstants()
{
    CR = QString(QChar(13));
    LF = QString(QChar(10));
    CRLF = CR + LF;
    EscChar = QString(QChar(27));
    BackspaceChar = QString(QChar(8));
    SpaceChar = QStringLiteral(" ");
    ConstantsReady = True16;
}

std::int32_t LeadingInteger(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 v = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        v = v * 10 + (text.at(i).unicode() - '0');
        if (v > 0x7FFFFFFFLL) {
            v = 0x7FFFFFFFLL;
            break;
        }
        ++i;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

double LeadingNumber(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QString num;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        num += text.at(i++);
    bool digits = false, point = false;
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            digits = true;
            num += c;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
            num += c;
        } else {
            break;
        }
        ++i;
    }
    if (digits && i < n && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('e'))) {
        int j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < n && (text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char('+')))
            exp += text.at(j++);
        bool expDigits = false;
        while (j < n && text.at(j).isDigit() && text.at(j).unicode() < 128) {
            exp += text.at(j++);
            expDigits = true;
        }
        if (expDigits)
            num += exp;
    }
    if (!digits)
        return 0.0;
    // strtod gives an infinite value for a number too large for a double,
    // which the callers refuse. The point is the decimal point whatever the
    // user's locale: plain strtod follows LC_NUMERIC, which Qt sets from the
    // environment, and would stop at the "." under a decimal comma (a font
    // size of 10.5 read back as 10, a pause of 0.5 seconds as none).
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray bytes = num.toLatin1();
    return strtod_l(bytes.constData(), nullptr, cLocale);
}

}  // namespace RodezOdaz
