#include "JetWriter.h"

#include "db/AnsiText.h"

#include <QFile>
#include <QSaveFile>

#include <array>

namespace JetWriter {

namespace {

// ---- little helpers --------------------------------------------------------

void Put8(QByteArray& b, int at, quint32 v) { b[at] = char(v & 0xFF); }
void Put16(QByteArray& b, int at, quint32 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void App8(QByteArray& b, quint32 v) { b.append(char(v & 0xFF)); }
void App16(QByteArray& b, quint32 v)
{
    App8(b, v);
    App8(b, v >> 8);
}
void App32(QByteArray& b, quint32 v)
{
    App16(b, v);
    App16(b, v >> 16);
}
void AppZeros(QByteArray& b, int n) { b.append(QByteArray(n, '\0')); }

// The page 0 block from 0x18 is masked with RC4 under a fixed key.
void Rc4(const QByteArray& key, char* data, int len)
{
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < len; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] = char(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
}

struct Format {
    bool jet4;
    int pageSize;
    int rowCountOffset;  // data pages: where the row count sits
};

// Text as stored: Jet 3 in code page 1252, Jet 4 in UCS-2 or, when every
// character fits one byte (and none is 0), in the compressed form.
bool EncodeText(const Format& f, const QString& text, QByteArray* out, QString* error)
{
    out->clear();
    if (!f.jet4) {
        bool ok = true;
        *out = AnsiText::ToBytes(text, &ok);
        if (!ok) {
            *error = QStringLiteral("text '%1' has characters outside code page 1252").arg(text);
            return false;
        }
        return true;
    }
    bool compressible = !text.isEmpty();
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            compressible = false;
    }
    if (compressible) {
        out->append(char(0xFF));
        out->append(char(0xFE));
        for (QChar c : text)
            out->append(char(c.unicode()));
        return true;
    }
    for (QChar c : text)
        App16(*out, c.unicode());
    return true;
}

QByteArray EncodeName(const Format& f, const QString& name)
{
    QByteArray b;
    if (f.jet4) {
        for (QChar c : name)
            App16(b, c.unicode());
        QByteArray out;
        App16(out, b.size());
        return out + b;
    }
    b = AnsiText::ToBytes(name);
    QByteArray out;
    App8(out, b.size());
    return out + b;
}

bool IsFixed(ColumnType t) { return t != ColumnType::Text && t != ColumnType::Ole; }

int FixedSize(ColumnType t)
{
    switch (t) {
    case ColumnType::Bool: return 0;  // a Yes/No value lives in the null mask
    case ColumnType::Byte: return 1;
    case ColumnType::Int: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Text: return 0;
    case ColumnType::Ole: return 0;
    }
    return 0;
}

struct Layout {
    QList<int> fixedOffset;  // per column
    QList<int> varIndex;     // per column, -1 for fixed
    int numVar = 0;
    int fixedBytes = 0;
};

Layout Lay(const Table& t)
{
    Layout l;
    for (const Column& c : t.columns) {
        if (IsFixed(c.type)) {
            l.fixedOffset << l.fixedBytes;
            l.varIndex << -1;
            l.fixedBytes += FixedSize(c.type);
        } else {
            l.fixedOffset << 0;
            l.varIndex << l.numVar++;
        }
    }
    return l;
}

// One row in the stored form (see the row layout of the format notes).
bool PackRow(const Format& f, const Table& t, const Layout& l, const Row& row, QByteArray* out, QString* error)
{
    const int n = t.columns.size();
    if (row.size() != n) {
        *error = QStringLiteral("table '%1': a row has %2 values for %3 columns").arg(t.name).arg(row.size()).arg(n);
        return false;
    }
    QByteArray r;
    if (f.jet4)
        App16(r, n);
    else
        App8(r, n);
    const int fixedStart = r.size();
    AppZeros(r, l.fixedBytes);
    QByteArray nullMask((n + 7) / 8, '\0');
    auto setBit = [&](int col) { nullMask[col / 8] = char(nullMask[col / 8] | (1 << (col % 8))); };

    QList<int> varOffsets;
    QList<QByteArray> varData(l.numVar);
    for (int i = 0; i < n; ++i) {
        const Column& c = t.columns[i];
        const QVariant& v = row[i];
        if (c.type == ColumnType::Bool) {
            if (v.isValid() && v.toLongLong() != 0)
                setBit(i);
            continue;
        }
        if (!v.isValid())
            continue;  // Null: bit stays clear
        setBit(i);
        const int at = fixedStart + l.fixedOffset[i];
        bool ok = true;
        const qlonglong x = v.toLongLong(&ok);
        switch (c.type) {
        case ColumnType::Byte:
            if (!ok || x < 0 || x > 255) { *error = QStringLiteral("'%1' is not a Byte").arg(v.toString()); return false; }
            Put8(r, at, quint32(x));
            break;
        case ColumnType::Int:
            if (!ok || x < -32768 || x > 32767) { *error = QStringLiteral("'%1' is not an Integer").arg(v.toString()); return false; }
            Put16(r, at, quint32(x));
            break;
        case ColumnType::Long:
            if (!ok || x < -2147483648LL || x > 4294967295LL) { *error = QStringLiteral("'%1' is not a Long").arg(v.toString()); return false; }
            Put32(r, at, quint32(x));
            break;
        case ColumnType::Text: {
            const QString s = v.toString();
            if (s.size() > c.size) {
                *error = QStringLiteral("text '%1' is longer than column '%2' (%3)").arg(s, c.name).arg(c.size);
                return false;
            }
            if (!EncodeText(f, s, &varData[l.varIndex[i]], error))
                return false;
            break;
        }
        case ColumnType::Ole:
            *error = QStringLiteral("column '%1' takes only Null").arg(c.name);
            return false;
        case ColumnType::Bool:
            break;
        }
    }
    if (l.numVar == 0) {
        r.append(nullMask);
        *out = r;
        return true;
    }
    for (int k = 0; k < l.numVar; ++k) {
        varOffsets << r.size();
        r.append(varData[k]);
    }
    const int eod = r.size();
    if (f.jet4) {
        App16(r, eod);
        for (int k = l.numVar - 1; k >= 0; --k)
            App16(r, varOffsets[k]);
        App16(r, l.numVar);
    } else {
        // One-byte offsets: rows of 256 bytes and more would need the jump
        // table, which the test data never needs.
        if (eod + l.numVar + 2 + nullMask.size() > 255) {
            *error = QStringLiteral("table '%1': a row is too long for this writer").arg(t.name);
            return false;
        }
        App8(r, eod);
        for (int k = l.numVar - 1; k >= 0; --k)
            App8(r, varOffsets[k]);
        App8(r, l.numVar);
    }
    r.append(nullMask);
    *out = r;
    return true;
}

// A data page holding rows; rows sit from the end of the page backwards.
bool DataPage(const Format& f, quint32 tdefPage, const QList<QByteArray>& rows, QByteArray* page, QString* error)
{
    QByteArray p(f.pageSize, '\0');
    Put8(p, 0, 0x01);
    Put8(p, 1, 0x01);
    Put32(p, 4, tdefPage);
    Put16(p, f.rowCountOffset, rows.size());
    int end = f.pageSize;
    int table = f.rowCountOffset + 2;
    for (int i = 0; i < rows.size(); ++i) {
        const int start = end - rows[i].size();
        if (start < table + 2 * rows.size()) {
            *error = QStringLiteral("the rows do not fit on one page");
            return false;
        }
        p.replace(start, rows[i].size(), rows[i]);
        Put16(p, table + 2 * i, start);
        end = start;
    }
    Put16(p, 2, end - (table + 2 * rows.size()));
    *page = p;
    return true;
}

QByteArray UsageMap(const QList<quint32>& pages)
{
    QByteArray m;
    App8(m, 0x00);  // map kept inline
    App32(m, 0);    // first page the map covers
    QByteArray bits(64, '\0');
    for (quint32 pg : pages)
        bits[pg / 8] = char(bits[pg / 8] | (1 << (pg % 8)));
    return m + bits;
}

struct Placed {
    Table table;
    bool system = false;
    quint32 tdefPage = 0;
    quint32 dataPage = 0;
    QList<quint32> indexPages;
    int usedMapRow = 0;
    int freeMapRow = 0;
};

QByteArray TableDefinition(const Format& f, const Placed& pl, QString* error)
{
    const Table& t = pl.table;
    const Layout l = Lay(t);
    const int numCols = t.columns.size();
    const int numIdx = t.indexes.size();
    QByteArray b;
    // page header
    App8(b, 0x02);
    App8(b, 0x01);
    if (f.jet4)
        App16(b, 0);  // free space, filled in below
    else {
        b.append('V');
        b.append('C');
    }
    App32(b, 0);  // no further definition page
    // definition block
    App32(b, 0);  // length, filled in below
    if (f.jet4)
        App32(b, 0);
    App32(b, t.rows.size());
    App32(b, 0);  // next autonumber
    if (f.jet4) {
        App8(b, 0);
        AppZeros(b, 3);
        App32(b, 0);
        AppZeros(b, 8);
    }
    App8(b, pl.system ? 0x53 : 0x4E);
    App16(b, numCols);  // max columns
    App16(b, l.numVar);
    App16(b, numCols);
    App32(b, numIdx);  // logical indexes
    App32(b, numIdx);  // real indexes, one each
    App32(b, (1u << 8) | quint32(pl.usedMapRow));
    App32(b, (1u << 8) | quint32(pl.freeMapRow));
    // real index counters
    for (int i = 0; i < numIdx; ++i) {
        App32(b, 0);
        App32(b, t.rows.size());
        if (f.jet4)
            App32(b, 0);
    }
    // columns
    for (int i = 0; i < numCols; ++i) {
        const Column& c = t.columns[i];
        const bool text = c.type == ColumnType::Text;
        const int flags = (IsFixed(c.type) ? 0x01 : 0x00) | 0x02;
        const int len = text ? (f.jet4 ? 2 * c.size : c.size) : FixedSize(c.type);
        if (text && (c.size < 1 || c.size > 255)) {
            *error = QStringLiteral("text column '%1' must hold 1 to 255 characters").arg(c.name);
            return QByteArray();
        }
        App8(b, quint8(c.type));
        if (f.jet4)
            App32(b, 0);
        App16(b, i);                                  // column number
        App16(b, text ? l.varIndex[i] : 0);           // place among the variable columns
        App16(b, i);                                  // column number again
        if (f.jet4) {
            App16(b, text ? 0x0409 : 0);              // sort order: General
            App16(b, 0);
            App8(b, flags);
            App8(b, text ? 0x01 : 0x00);              // text may be compressed
            App32(b, 0);
        } else {
            App16(b, text ? 0x0409 : 0);              // sort order: General
            App16(b, text ? 1252 : 0);                // code page
            App16(b, 0);
            App8(b, flags);
        }
        App16(b, IsFixed(c.type) ? l.fixedOffset[i] : 0);
        App16(b, len);
    }
    for (const Column& c : t.columns)
        b.append(EncodeName(f, c.name));
    // real index definitions
    for (int i = 0; i < numIdx; ++i) {
        const Index& x = t.indexes[i];
        int col = -1;
        for (int k = 0; k < numCols; ++k) {
            if (t.columns[k].name.compare(x.column, Qt::CaseInsensitive) == 0)
                col = k;
        }
        if (col < 0) {
            *error = QStringLiteral("index '%1' names no column of table '%2'").arg(x.name, t.name);
            return QByteArray();
        }
        if (f.jet4)
            App32(b, 0);
        for (int k = 0; k < 10; ++k) {
            App16(b, k == 0 ? quint32(col) : 0xFFFFu);
            App8(b, k == 0 ? 0x01 : 0x00);  // ascending
        }
        App32(b, 0);                  // usage map of the index
        App32(b, pl.indexPages[i]);   // its root page
        App8(b, x.primary ? 0x09 : 0x00);  // primary keys are unique and required
        if (f.jet4)
            AppZeros(b, 9);
    }
    // logical index definitions
    for (int i = 0; i < numIdx; ++i) {
        if (f.jet4)
            App32(b, 0);
        App32(b, i);           // index number
        App32(b, i);           // real index it uses
        App8(b, 0);            // no related table
        App32(b, 0xFFFFFFFFu); // not a foreign key
        App32(b, 0);
        App8(b, 0);
        App8(b, 0);
        App8(b, t.indexes[i].primary ? 0x01 : 0x00);
        if (f.jet4)
            AppZeros(b, 4);
    }
    for (const Index& x : t.indexes)
        b.append(EncodeName(f, x.name));
    App16(b, 0xFFFF);  // end of the variable-column usage list
    if (b.size() > f.pageSize) {
        *error = QStringLiteral("the definition of table '%1' is too big for one page").arg(t.name);
        return QByteArray();
    }
    Put32(b, 8, b.size() - 8);
    if (f.jet4)
        Put16(b, 2, f.pageSize - b.size() - 8);
    b.append(QByteArray(f.pageSize - b.size(), '\0'));
    return b;
}

QByteArray IndexPage(const Format& f, quint32 tdefPage)
{
    QByteArray p(f.pageSize, '\0');
    Put8(p, 0, 0x04);  // leaf page, no entries
    Put8(p, 1, 0x01);
    const int first = f.jet4 ? 0x1E0 : 0xF8;
    Put16(p, 2, f.pageSize - first);
    Put32(p, 4, tdefPage);
    return p;
}

QByteArray HeaderPage(const Format& f)
{
    QByteArray p(f.pageSize, '\0');
    Put8(p, 0, 0x00);
    Put8(p, 1, 0x01);
    const QByteArray id("Standard Jet DB");
    p.replace(4, id.size(), id);
    Put32(p, 0x14, f.jet4 ? 1 : 0);
    // The masked block: sort order, code page 1252, no encoding key, no password.
    if (f.jet4) {
        Put16(p, 0x3C, 1252);
        Put16(p, 0x6E, 0x0409);
    } else {
        Put16(p, 0x3A, 0x0409);
        Put16(p, 0x3C, 1252);
    }
    const QByteArray key("\xC7\xDA\x39\x6B", 4);
    Rc4(key, p.data() + 0x18, f.jet4 ? 128 : 126);
    return p;
}

}  // namespace

bool Write(const QString& path, Version version, const QList<Table>& tables, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    err.clear();
    const Format f{version == Version::Jet4, version == Version::Jet4 ? 4096 : 2048,
                   version == Version::Jet4 ? 0x0C : 0x08};

    // Page plan: 0 header, 1 usage maps, 2 catalog definition, 3 catalog
    // rows, then each table's definition, data page and index pages.
    QList<Placed> placed;
    Placed catalog;
    catalog.system = true;
    catalog.table.name = QStringLiteral("MSysObjects");
    catalog.table.columns = {{"Id", ColumnType::Long}, {"ParentId", ColumnType::Long},
                             {"Name", ColumnType::Text, 128}, {"Type", ColumnType::Int},
                             {"Flags", ColumnType::Long}, {"LvProp", ColumnType::Ole}};
    catalog.tdefPage = 2;
    catalog.dataPage = 3;
    placed << catalog;
    quint32 next = 4;
    for (const Table& t : tables) {
        Placed pl;
        pl.table = t;
        pl.tdefPage = next++;
        pl.dataPage = next++;
        for (int i = 0; i < t.indexes.size(); ++i)
            pl.indexPages << next++;
        placed << pl;
    }
    if (next > 64 * 8) {
        err = QStringLiteral("too many tables");
        return false;
    }
    // Catalog rows: the catalog itself (a system object) and each table.
    for (const Placed& pl : placed) {
        const qint64 flags = pl.system ? qint64(qint32(0x80000002u)) : 0;
        placed[0].table.rows << Row{QVariant(qint64(pl.tdefPage)), QVariant(0), QVariant(pl.table.name),
                                    QVariant(1), QVariant(qint64(quint32(flags))), QVariant()};
    }

    QList<QByteArray> mapRows;
    for (Placed& pl : placed) {
        QList<quint32> owned{pl.tdefPage, pl.dataPage};
        owned += pl.indexPages;
        pl.usedMapRow = mapRows.size();
        mapRows << UsageMap({pl.dataPage});
        pl.freeMapRow = mapRows.size();
        mapRows << UsageMap({pl.dataPage});
        Q_UNUSED(owned);
    }

    QByteArray file(int(next) * f.pageSize, '\0');
    auto putPage = [&](quint32 pg, const QByteArray& page) { file.replace(int(pg) * f.pageSize, f.pageSize, page); };
    putPage(0, HeaderPage(f));
    QByteArray page;
    if (!DataPage(f, 0, mapRows, &page, &err))
        return false;
    putPage(1, page);

    for (const Placed& pl : placed) {
        const QByteArray tdef = TableDefinition(f, pl, &err);
        if (tdef.isEmpty())
            return false;
        putPage(pl.tdefPage, tdef);
        const Layout l = Lay(pl.table);
        QList<QByteArray> rows;
        for (const Row& r : pl.table.rows) {
            QByteArray packed;
            if (!PackRow(f, pl.table, l, r, &packed, &err)) {
                err = QStringLiteral("table '%1': %2").arg(pl.table.name, err);
                return false;
            }
            rows << packed;
        }
        if (!DataPage(f, pl.tdefPage, rows, &page, &err)) {
            err = QStringLiteral("table '%1': %2").arg(pl.table.name, err);
            return false;
        }
        putPage(pl.dataPage, page);
        for (quint32 ip : pl.indexPages)
            putPage(ip, IndexPage(f, pl.tdefPage));
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        err = QStringLiteral("cannot write '%1': %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

bool WriteSystemDb(const QString& path, Version version, const SystemDb& db, QString* error)
{
    Table prefs;
    prefs.name = db.preferencesTable;
    prefs.columns = {{"signon", ColumnType::Bool}, {"landcolor", ColumnType::Long}, {"watercolor", ColumnType::Long}};
    prefs.rows << Row{QVariant(db.signon), QVariant(qint64(db.landcolor)), QVariant(qint64(db.watercolor))};

    Table users;
    users.name = db.userTable;
    users.columns = {{"userid", ColumnType::Text, 20}, {"PASSWORD", ColumnType::Text, 50}, {"update", ColumnType::Bool}};
    users.indexes = {{db.useridIndex, "userid", false}};
    for (const SystemUser& u : db.users)
        users.rows << Row{QVariant(u.id), u.password, QVariant(u.update)};
    return Write(path, version, {prefs, users}, error);
}

}  // namespace JetWriter
