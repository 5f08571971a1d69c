#pragma once
// Read-only access to the installation's system database, the Jet file
// "systemdb.mdb" under the program folder's "database" folder. The legacy
// programs reached it through the Jet engine; here it is read with libmdb.
//
// What the suite needs of it, and nothing more:
// - open a file shared and read-only (nothing is ever written);
// - open a table by name, without regard to case;
// - go to the first record, or find a record by a field's or an index's key
//   with an equality comparison (the "userid index" seek of the sign-on);
// - read fields by name: Yes/No as -1/0, Byte/Integer/Long (colours are
//   Long) as integers, text and memo as text.
//
// Every failure (missing or unreadable file, missing table, index, field or
// record) returns false / an empty result and leaves a clear text in
// errorText(); the callers turn that text into their error boxes. Nothing
// throws and nothing crashes on a damaged file.
//
// Values come back as QVariant:
//   Yes/No           -> int, -1 (True) or 0 (False)
//   Byte, Integer    -> int (Integer is 16-bit signed)
//   Long (colours)   -> int, 32-bit signed (0x00BBGGRR for a colour)
//   Text, Memo       -> QString
//   Single, Double, Currency -> double; Date/Time -> QDateTime
//   Null             -> an invalid QVariant (call succeeded, no value)
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class SystemTable;

class SystemDatabase {
public:
    SystemDatabase();
    ~SystemDatabase();
    SystemDatabase(const SystemDatabase&) = delete;
    SystemDatabase& operator=(const SystemDatabase&) = delete;

    // Program folder + "database/systemdb.mdb".
    static QString DefaultPath();

    // Opens the file shared and read-only. An open database is closed first.
    bool open(const QString& path = DefaultPath());
    // Closes the database; tables opened from it stop working (they report
    // an error rather than reading freed memory).
    void close();
    bool isOpen() const;
    QString path() const;

    // Names of the user tables, as stored.
    QStringList tableNames() const;

    // Opens a table by name, without regard to case. Null on failure.
    std::unique_ptr<SystemTable> openTable(const QString& name);

    // Text of the last failure; empty after a call that succeeded.
    QString errorText() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

// One opened table. It keeps a current record, as a table recordset does.
class SystemTable {
public:
    ~SystemTable();
    SystemTable(const SystemTable&) = delete;
    SystemTable& operator=(const SystemTable&) = delete;

    QString name() const;            // as stored in the file
    QStringList fieldNames() const;  // in column order
    bool hasField(const QString& field) const;     // without regard to case
    QStringList indexNames() const;
    // First key field of an index (name without regard to case); empty
    // text when the table has no such index.
    QString indexField(const QString& index) const;

    // Goes to the first record. False when the table has no records ("No
    // current record") or on a read error.
    bool moveFirst();

    // Finds the first record whose field equals value (an equality
    // comparison as a text index compares: text without regard to case).
    // Returns true when a record was found; false otherwise, and then
    // noMatch() tells "no such record" (errorText() empty) from a failure
    // (errorText() set, noMatch() false).
    bool findFirst(const QString& field, const QVariant& value);

    // The seek through an index: the same as findFirst on the index's first
    // key field. A table without that index is a failure ("index not found").
    bool seek(const QString& index, const QVariant& key);

    // True after a findFirst/seek that found no record.
    bool noMatch() const;
    // True while there is a current record.
    bool hasCurrentRecord() const;

    // The value of a field of the current record (name without regard to
    // case). False with errorText() set when there is no current record or
    // no such field. *value is an invalid QVariant for Null.
    bool field(const QString& field, QVariant* value);
    // The same, returning the value (an invalid QVariant on failure and for
    // Null: check errorText() to tell them apart).
    QVariant value(const QString& field);

    // Text of the last failure; empty after a call that succeeded.
    QString errorText() const;

    struct Impl;

private:
    friend class SystemDatabase;
    explicit SystemTable(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
