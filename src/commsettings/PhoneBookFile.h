#pragma once
// The phone book's place in the settings file: section "Phone Book", 25 keys
// per entry with the entry's number (from 1) appended. The list ends at the
// first number without a name. The phone book window (MWPhBook) holds the
// list while it is open; these functions read and write it.
#include "PhoneBookEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

class CommControl;
class ProfileFile;

namespace PhoneBookFile {

// The section and the key names in the order they are written.
QString Section();
const QStringList& KeyNames();

// Name of the entry shown when the section holds none; its number is a
// setting of the installation: key "Number" of section "Support".
QString BuiltInName();
QString SupportSection();

// The port and terminal settings of a control, as a missing key of an
// entry takes them: Settings taken apart by SplitSettings, the flags as
// -1/0, the font's bold and italic as "True"/"False". Name, Number and
// Script of 'entry' are left as they are.
void TakeControlSettings(CommControl* control, PhoneBookEntry& entry);

// The same for a new entry: the settings text is cut at its first comma
// without checking the fields (baud before it, then the characters at
// fixed places after it).
void TakeControlSettingsForNew(CommControl* control, PhoneBookEntry& entry);

// Puts an entry's port and terminal settings on a control: the port is
// closed, moved to the entry's port and opened again, then the line and
// display settings follow.
void PutSettingsOnControl(CommControl* control, const PhoneBookEntry& entry);

// The entry shown when the section holds none.
PhoneBookEntry BuiltInEntry(const ProfileFile& file, CommControl* control);

// Reads the entries; missing keys take the control's settings. Yields to
// the message loop once per entry. Empty when the section has no Name1.
QList<PhoneBookEntry> Load(ProfileFile& file, CommControl* control);

// Writes every entry (numbered from 1) in one replacement of the file.
// Keys of higher numbers stay. False (file unchanged) when it cannot be
// written; file.lastError() says why.
bool Save(ProfileFile& file, const QList<PhoneBookEntry>& entries);

// Removes the section (every stretch of it, each from its header line up to
// the next section, headers matched as the reader matches them) and writes
// the entries anew, in one replacement of the file. False (file unchanged)
// when it cannot be read or written.
bool Rewrite(ProfileFile& file, const QList<PhoneBookEntry>& entries);

// The conversions of stored texts, as loading applies them.
std::int16_t ToShort(const QString& text);
std::int32_t ToLong(const QString& text);
QString ToNumberText(const QString& text);
std::int16_t ToFlag(const QString& text);
// The form FontSize is written in: as many fraction digits as needed.
QString FontSizeText(float size);

}  // namespace PhoneBookFile
