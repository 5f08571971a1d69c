#include "PhoneBookFile.h"

#include "COMMCTRL.h"
#include "DoEvents.h"
#include "MWSCRIPT.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"

#include <cmath>
#include <limits>

namespace PhoneBookFile {

namespace {

// Every stored value is read into a buffer of this size.
constexpr int ReadBuffer = 512;

QString Flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

// A stored flag counts as on only for "True" or "-1".
bool FlagOn(const QString& text)
{
    return text == QLatin1String("True") || text == QLatin1String("-1");
}

long long RoundedValue(const QString& text, long long lo, long long hi)
{
    const double v = MWSCRIPT::LeadingNumber(text);
    if (!std::isfinite(v))
        return v < 0 ? lo : hi;
    if (v <= static_cast<double>(lo))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return COMMCTRL::RoundHalfEven(v);
}

}  // namespace

QString Section() { return QStringLiteral("Phone Book"); }
QString BuiltInName() { return QStringLiteral("Zurozade Zarovar ADE"); }
QString SupportSection() { return QStringLiteral("Support"); }

const QStringList& KeyNames()
{
    static const QStringList names = {
        QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("Script"), QStringLiteral("CommPort"),
        QStringLiteral("Baud"), QStringLiteral("Parity"), QStringLiteral("DataBits"), QStringLiteral("StopBits"),
        QStringLiteral("HandShaking"), QStringLiteral("DTREnable"), QStringLiteral("RTSEnable"),
        QStringLiteral("Emulation"), QStringLiteral("Backspace"), QStringLiteral("Echo"),
        QStringLiteral("ForeColor"), QStringLiteral("BackColor"), QStringLiteral("ColorFilter"),
        QStringLiteral("Rows"), QStringLiteral("Columns"), QStringLiteral("ScrollRows"),
        QStringLiteral("FontName"), QStringLiteral("FontSize"), QStringLiteral("FontBold"),
        QStringLiteral("FontItalic"), QStringLiteral("CursorType"),
    };
    return names;
}

std::int16_t ToShort(const QString& text)
{
    return static_cast<std::int16_t>(RoundedValue(text, std::numeric_limits<std::int16_t>::min(),
                                                  std::numeric_limits<std::int16_t>::max()));
}

std::int32_t ToLong(const QString& text)
{
    return static_cast<std::int32_t>(RoundedValue(text, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

QString ToNumberText(const QString& text)
{
    double v = MWSCRIPT::LeadingNumber(text);
    if (v == 0 || !std::isfinite(v))
        v = 0;  // no "-0"
    return QString::number(v, 'g', 15);
}

std::int16_t ToFlag(const QString& text)
{
    return (text.contains(QLatin1String("-1")) || text.contains(QLatin1String("True"))) ? RodezOdaz::True16
                                                                                          : RodezOdaz::False16;
}

QString FontSizeText(float size)
{
    return QString::number(static_cast<double>(size), 'g', 7);
}

namespace {

// The settings of a control other than its line settings text.
void TakeOtherSettings(CommControl* c, PhoneBookEntry& e)
{
    e.CommPort = c->CommPort();
    e.Handshaking = c->Handshaking();
    e.DTREnable = c->DTREnable() ? RodezOdaz::True16 : RodezOdaz::False16;
    e.RTSEnable = c->RTSEnable() ? RodezOdaz::True16 : RodezOdaz::False16;
    e.Emulation = c->Emulation();
    e.Backspace = c->Backspace();
    e.Echo = c->Echo() != 0 ? RodezOdaz::True16 : RodezOdaz::False16;
    e.ForeColor = c->ForeColor();
    e.BackColor = c->BackColor();
    e.ColorFilter = c->ColorFilter();
    e.Rows = c->Rows();
    e.Columns = c->Columns();
    e.ScrollRows = c->ScrollRows();
    e.FontName = c->Font();
    e.FontSize = static_cast<float>(c->FontSize());
    e.FontBold = Flag(c->FontBold());
    e.FontItalic = Flag(c->FontItalic());
    e.CursorType = c->CursorType();
}

}  // namespace

void TakeControlSettings(CommControl* control, PhoneBookEntry& entry)
{
    RodezOdaz::SplitSettings(control->Settings(), entry.Baud, entry.Parity, entry.DataBits, entry.StopBits);
    TakeOtherSettings(control, entry);
}

void TakeControlSettingsForNew(CommControl* control, PhoneBookEntry& entry)
{
    const QString s = control->Settings();
    const int p = s.indexOf(QLatin1Char(','));
    if (p >= 0) {
        entry.Baud = s.left(p);
        entry.Parity = s.mid(p + 1, 1);
        entry.DataBits = s.mid(p + 3, 1);
        entry.StopBits = s.mid(p + 5);
    } else {
        entry.Baud = s;
        entry.Parity.clear();
        entry.DataBits.clear();
        entry.StopBits.clear();
    }
    TakeOtherSettings(control, entry);
}

void PutSettingsOnControl(CommControl* c, const PhoneBookEntry& e)
{
    if (c->PortOpen())
        c->setPortOpen(false);
    c->setCommPort(e.CommPort);
    c->setPortOpen(true);
    QString settings;
    QString parity = e.Parity;
    // Fields the settings text refuses leave the control's line settings.
    if (RodezOdaz::MakeSettings(settings, e.Baud, parity, e.DataBits, e.StopBits))
        c->setSettings(settings);
    c->setHandshaking(e.Handshaking);
    c->setDTREnable(e.DTREnable != 0);
    c->setRTSEnable(e.RTSEnable != 0);
    c->setEmulation(e.Emulation);
    c->setBackspace(e.Backspace);
    c->setEcho(e.Echo);
    c->setForeColor(static_cast<short>(e.ForeColor));
    c->setBackColor(static_cast<short>(e.BackColor));
    c->setColorFilter(e.ColorFilter);
    c->setRows(e.Rows);
    c->setColumns(e.Columns);
    c->setScrollRows(e.ScrollRows);
    c->setFontBold(FlagOn(e.FontBold));
    c->setFontItalic(FlagOn(e.FontItalic));
    c->setFontSize(e.FontSize);
    c->setFont(e.FontName);
    c->setCursorType(e.CursorType);
}

PhoneBookEntry BuiltInEntry(const ProfileFile& file, CommControl* control)
{
    PhoneBookEntry e;
    TakeControlSettings(control, e);
    e.Name = BuiltInName();
    e.Number = file.readString(SupportSection(), QStringLiteral("Number"), QString(), ReadBuffer);
    e.Emulation = 2;
    e.Backspace = 0;
    e.Echo = 0;
    e.Rows = 25;
    e.Columns = 80;
    e.ScrollRows = 409;
    e.FontName = QStringLiteral("Terminal");
    e.FontBold = QStringLiteral("False");
    e.FontItalic = QStringLiteral("False");
    return e;
}

QList<PhoneBookEntry> Load(ProfileFile& file, CommControl* control)
{
    QList<PhoneBookEntry> entries;
    // The section is read once, its keys looked up by name: key by key, a
    // long phone book took minutes (each key read the section again).
    const QHash<QString, QString> values = file.readSection(Section(), ReadBuffer);
    for (int n = 1;; ++n) {
        DoEvents::Yield();
        auto read = [&](const char* key) {
            return values.value((QLatin1String(key) + QString::number(n)).toCaseFolded());
        };
        const QString name = read("Name");
        if (name.isEmpty())
            break;
        PhoneBookEntry e;
        e.Name = name;
        e.Number = read("Number");
        e.Script = read("Script");
        TakeControlSettings(control, e);
        auto with = [&](const char* key, auto apply) {
            const QString t = read(key);
            if (!t.isEmpty())
                apply(t);
        };
        with("CommPort", [&](const QString& t) { e.CommPort = ToShort(t); });
        with("Baud", [&](const QString& t) { e.Baud = ToNumberText(t); });
        with("Parity", [&](const QString& t) { e.Parity = t.left(1); });
        with("DataBits", [&](const QString& t) { e.DataBits = ToNumberText(t).left(1); });
        with("StopBits", [&](const QString& t) { e.StopBits = ToNumberText(t); });
        with("Handshaking", [&](const QString& t) { e.Handshaking = ToShort(t); });
        with("DTREnable", [&](const QString& t) { e.DTREnable = ToFlag(t); });
        with("RTSEnable", [&](const QString& t) { e.RTSEnable = ToFlag(t); });
        with("Emulation", [&](const QString& t) { e.Emulation = ToShort(t); });
        with("Backspace", [&](const QString& t) { e.Backspace = ToShort(t); });
        with("Echo", [&](const QString& t) { e.Echo = ToFlag(t); });
        with("ForeColor", [&](const QString& t) { e.ForeColor = ToLong(t); });
        with("BackColor", [&](const QString& t) { e.BackColor = ToLong(t); });
        with("ColorFilter", [&](const QString& t) { e.ColorFilter = ToShort(t); });
        with("Rows", [&](const QString& t) { e.Rows = ToShort(t); });
        with("Columns", [&](const QString& t) { e.Columns = ToShort(t); });
        with("ScrollRows", [&](const QString& t) { e.ScrollRows = ToShort(t); });
        with("FontName", [&](const QString& t) { e.FontName = t; });
        with("FontSize", [&](const QString& t) { e.FontSize = static_cast<float>(MWSCRIPT::LeadingNumber(t)); });
        with("FontBold", [&](const QString& t) { e.FontBold = t; });
        with("FontItalic", [&](const QString& t) { e.FontItalic = t; });
        with("CursorType", [&](const QString& t) { e.CursorType = ToShort(t); });
        entries.append(e);
    }
    return entries;
}

namespace {

// A value that the reader would change (blanks around it, or quotes of the
// same kind at both ends, which the reader drops) is written in double
// quotes, so that it reads back as it stands: a name of blanks would
// otherwise read back empty and end the list there.
QString Stored(const QString& value)
{
    const bool blanks = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool quoted = value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                        && value.back() == value.front();
    return (blanks || quoted) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

bool WriteEntries(ProfileFile& file, const QList<PhoneBookEntry>& entries)
{
    // All keys in one pass over the file's lines.
    QList<std::pair<QString, QString>> pairs;
    pairs.reserve(entries.size() * KeyNames().size());
    for (int i = 0; i < entries.size(); ++i) {
        const PhoneBookEntry& e = entries[i];
        const QString num = QString::number(i + 1);
        const QStringList values = {
            e.Name, e.Number, e.Script, QString::number(e.CommPort), e.Baud, e.Parity, e.DataBits, e.StopBits,
            QString::number(e.Handshaking), QString::number(e.DTREnable), QString::number(e.RTSEnable),
            QString::number(e.Emulation), QString::number(e.Backspace), QString::number(e.Echo),
            QString::number(e.ForeColor), QString::number(e.BackColor), QString::number(e.ColorFilter),
            QString::number(e.Rows), QString::number(e.Columns), QString::number(e.ScrollRows), e.FontName,
            FontSizeText(e.FontSize), e.FontBold, e.FontItalic, QString::number(e.CursorType),
        };
        for (int k = 0; k < values.size(); ++k)
            pairs.append({KeyNames()[k] + num, Stored(values[k])});
    }
    return file.writeStrings(Section(), pairs);
}

bool Replace(ProfileFile& file, const QList<PhoneBookEntry>& entries, bool dropSection)
{
    if (!file.beginUpdate())
        return false;
    if (dropSection) {
        // Every stretch of the section goes, from its header line to the
        // next section, with the header matched as the reader matches it
        // (letter case and blanks aside): a stretch left behind would bring
        // its entries back. Each removal takes at least the header line.
        while (file.hasSection(Section())) {
            if (!file.deleteSection(Section())) {
                file.cancelUpdate();
                return false;
            }
        }
    }
    if (!WriteEntries(file, entries)) {
        file.cancelUpdate();  // lastError() keeps the reason
        return false;
    }
    return file.commitUpdate();
}

}  // namespace

bool Save(ProfileFile& file, const QList<PhoneBookEntry>& entries)
{
    return Replace(file, entries, false);
}

bool Rewrite(ProfileFile& file, const QList<PhoneBookEntry>& entries)
{
    return Replace(file, entries, true);
}

}  // namespace PhoneBookFile
