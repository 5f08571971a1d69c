#pragma once
// Writes small Jet database files (Jet 3 and Jet 4) for tests, from the
// public description of the file format that comes with mdbtools (its
// HACKING notes): a database header page, a page of usage maps, the catalog
// table MSysObjects and each table with its definition, one data page and
// its index definitions.
//
// Limits (enough for test data): the column kinds Yes/No, Byte, Integer,
// Long and Text (and Null long binary values); each table's rows must fit on one data page; index pages
// are written empty (the definitions name the key column; readers that scan
// the table, as ours does, never need the index entries).
#include <QList>
#include <QString>
#include <QVariant>

namespace JetWriter {

enum class Version { Jet3, Jet4 };

// Ole (long binary) columns are always written Null.
enum class ColumnType : quint8 { Bool = 0x01, Byte = 0x02, Int = 0x03, Long = 0x04, Text = 0x0A, Ole = 0x0B };

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 50;  // Text only: the largest number of characters
};

struct Index {
    QString name;
    QString column;
    bool primary = false;
};

// A row's values, one per column: an invalid QVariant is Null; Yes/No takes
// a bool or a number (non-zero is Yes); Text takes a QString.
using Row = QVariantList;

struct Table {
    QString name;
    QList<Column> columns;
    QList<Index> indexes;
    QList<Row> rows;
};

// Writes the file (replacing it). False with *error set on failure (a row
// too big for its page, a value that does not fit its column, ...).
bool Write(const QString& path, Version version, const QList<Table>& tables, QString* error = nullptr);

// The system database as the suite reads it.
struct SystemUser {
    QString id;
    QVariant password;  // as stored (already scrambled); invalid = Null
    bool update = true;
};
struct SystemDb {
    bool signon = false;
    qint32 landcolor = 0;
    qint32 watercolor = 0;
    QList<SystemUser> users;
    QString preferencesTable = QStringLiteral("system Preferences");
    QString userTable = QStringLiteral("user");
    QString useridIndex = QStringLiteral("userid index");
};
bool WriteSystemDb(const QString& path, Version version, const SystemDb& db, QString* error = nullptr);

}  // namespace JetWriter
