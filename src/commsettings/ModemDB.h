#pragma once
// The modem database "MODEMS.DAT": a 4-byte record count followed by
// 447-byte records (ModemRecord in fixed-width form, little-endian integers,
// Latin-1 texts filled with blanks). The modem dialog (MWModem) and the
// record editor (MWModStr) share the state below while they work on it; the
// procedures here read and change the file. tools/modemdb builds and dumps
// database files with the same code.
#include "ModemRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace ModemDB {

constexpr int HeaderSize = 4;
constexpr int RecordSize = 447;

// Width of each text field in the file.
enum FieldWidth : int {
    VendorWidth = 25, ModelWidth = 40, InitWidth = 128, AttentionWidth = 30, HangupWidth = 50,
    ResetWidth = 30, AnswerWidth = 30, DialWidth = 30, BusyWidth = 30, ConnectWidth = 40,
};

// ---- records and files, without any state ----

// A text as a fixed-width field holds it: cut to the width or filled with blanks.
QString Fixed(const QString& text, int width);
// Every text field of the record made fixed-width, as the database holds it.
void MakeFixed(ModemRecord& r);
// The 447 bytes of a record (characters outside Latin-1 become "?").
QByteArray Encode(const ModemRecord& r);
// A record from 447 bytes; texts keep their full width.
ModemRecord Decode(const char* bytes);
// Offset of record n (counted from 1) in the file.
inline qint64 RecordOffset(std::int32_t n) { return HeaderSize + qint64(RecordSize) * (n - 1); }

// The whole records of a database file's bytes, and the count its header
// gives (0 for a file shorter than the header). A shorter last piece is
// not a record.
QList<ModemRecord> ParseFile(const QByteArray& bytes, std::int32_t* headerCount = nullptr);
// The bytes of a database file holding exactly these records.
QByteArray BuildFile(const QList<ModemRecord>& records);
// Packed records: the live records only, every NextLink 0, and the models
// of each make (trimmed, without regard to letter case) together, in file
// order, behind the make's first live record.
QList<ModemRecord> Packed(const QList<ModemRecord>& records);
// Record numbers of a make's chain, starting at 'first': the next record,
// or record NextLink where that is not 0, for as long as the records carry
// the make (trimmed, in capitals). A link outside the records or back to a
// record already seen ends the chain.
QList<std::int32_t> Chain(const QList<ModemRecord>& records, std::int32_t first, const QString& make);
// The make as the lists compare it: trimmed of blanks, in capitals.
QString MakeKey(const QString& make);

// ---- the shared state of the two windows ----

struct VendorEntry {
    QString Vendor;              // the make as the list shows it
    std::int32_t FirstRecord = 0;
};

extern QString ModemDBPath;
// Record n is ModemRecords[n - 1]; during an addition one more element at
// the end holds the new record.
extern QList<ModemRecord> ModemRecords;
extern std::int32_t ModemCount;
extern QList<VendorEntry> VendorIndex;  // entry k is VendorIndex[k - 1]
extern std::int16_t VendorCount;
// n > 0: the editor rewrites record n; -n: the editor appends record n.
extern std::int32_t EditRecordNo;

// Record n of ModemRecords (counted from 1).
ModemRecord& Record(std::int32_t n);

// Path of the database: MODEMS.DAT in the data folder (in any letter case).
QString DefaultPath();
// Path of the backup packing makes: MODEMS.BAK in the program folder.
QString BackupPath();

// ---- the procedures (messages through MsgBox) ----

enum class Purpose { Read, Delete, Pack };
// The checks made before reading, marking deleted and packing: a missing
// file, a folder of that name, any other failure; each shows its message
// and gives false.
bool CheckFile(const QString& path, Purpose purpose);
// Reads the whole file into ModemRecords and ModemCount (the number of
// whole records). False (after its message) when the file cannot be read.
bool ReadAll(const QString& path);
// Marks record n deleted in memory and in the file (two bytes change).
bool MarkDeleted(std::int32_t n);
// Writes ModemRecords(n) at its place in the file.
bool RewriteRecord(std::int32_t n);
// Appends ModemRecords(n), n = ModemCount + 1. 'lastOfMake' is the make's
// last record in its chain (0: a new make): it gets NextLink n and is
// rewritten, and record n takes its stored make; for a new make record n
// takes 'make'. Writes record n at the end and n as the count.
bool AppendRecord(std::int32_t n, std::int32_t lastOfMake, const QString& make);
// Packs the database: the file is copied to MODEMS.BAK, then the packed
// records replace MODEMS.DAT through a temporary file. A failure is
// reported and leaves MODEMS.DAT as it was.
bool Pack();

// The text of the last failure of a write (empty after a good one).
QString LastWriteError();

}  // namespace ModemDB
