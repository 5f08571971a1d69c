#include "SystemDatabase.h"

#include "AnsiText.h"
#include "AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstring>
#include <vector>

namespace {

// One open file. Tables keep it alive, so closing the database while a table
// is still around never frees what the table points into.
struct Handle {
    MdbHandle* mdb = nullptr;
    bool open = false;
    QString path;
    ~Handle()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

QString FromMdbName(const char* name)
{
    return QString::fromUtf8(name);
}

quint32 Le32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint64 Le64(const unsigned char* p)
{
    return quint64(Le32(p)) | (quint64(Le32(p + 4)) << 32);
}

double LeDouble(const unsigned char* p)
{
    const quint64 bits = Le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float LeFloat(const unsigned char* p)
{
    const quint32 bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Date/Time: days since 30 December 1899, the fraction the time of day.
QVariant JetDate(double days)
{
    if (!(days > -700000.0 && days < 3000000.0))
        return QVariant();
    qint64 whole = static_cast<qint64>(days);
    double frac = days - static_cast<double>(whole);
    if (frac < 0)
        frac = -frac;  // before the base day the time of day still counts forward
    qint64 ms = static_cast<qint64>(frac * 86400000.0 + 0.5);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += days < 0 ? -1 : 1;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(whole), QTime(0, 0).addMSecs(static_cast<int>(ms)));
}

// Text as stored: Jet 3 holds bytes of the file's code page, Jet 4 holds
// UCS-2, optionally in the compressed form (marker FF FE, then one byte per
// character, a 0 byte switching between one and two bytes).
QString DecodeText(MdbHandle* mdb, const unsigned char* p, int size, int start)
{
    if (size <= 0)
        return QString();
    if (IS_JET3(mdb)) {
        const quint16 cp = mdb->f->code_page;
        if (cp == 0 || cp == 1252)
            return AnsiText::FromBytes(QByteArray(reinterpret_cast<const char*>(p), size));
        // Another code page: leave the conversion to the library.
        gchar* s = mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_TEXT, size);
        const QString out = QString::fromUtf8(s);
        g_free(s);
        return out;
    }
    QString out;
    int i = 0;
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool compressed = true;
        i = 2;
        while (i < size) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(char16_t(p[i])));
                ++i;
            } else {
                if (i + 1 >= size)
                    break;
                out.append(QChar(char16_t(p[i] | (p[i + 1] << 8))));
                i += 2;
            }
        }
        return out;
    }
    for (; i + 1 < size; i += 2)
        out.append(QChar(char16_t(p[i] | (p[i + 1] << 8))));
    return out;
}

// The library trusts the file's structures, so a damaged file could make it
// read through bad pointers. Before it reads a table definition, the parts
// it follows without checking are checked here, on the file itself.
class FileCheck {
public:
    bool open(const QString& path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        QByteArray head = m_file.read(0x20);
        if (head.size() < 0x20 || head[0] != 0)
            return false;
        m_jet4 = static_cast<unsigned char>(head[0x14]) != 0;
        m_pageSize = m_jet4 ? 4096 : 2048;
        m_pageCount = static_cast<quint32>(m_file.size() / m_pageSize);
        return m_pageCount >= 3;
    }

    // Empty text when the definition of the table on that page is sound.
    QString tableDefinition(quint32 tdefPage)
    {
        const QByteArray p = page(tdefPage);
        if (tdefPage == 0 || p.isEmpty() || p[0] != 0x02)
            return QStringLiteral("its definition page is missing");
        const auto* b = reinterpret_cast<const unsigned char*>(p.constData());
        const int numVarOff = m_jet4 ? 43 : 23;
        const int numColsOff = m_jet4 ? 45 : 25;
        const int numIdxOff = m_jet4 ? 47 : 27;
        const int numRealOff = m_jet4 ? 51 : 31;
        const int usageOff = m_jet4 ? 55 : 35;
        const int freeOff = m_jet4 ? 59 : 39;
        const quint32 numVar = b[numVarOff] | (b[numVarOff + 1] << 8);
        const quint32 numCols = b[numColsOff] | (b[numColsOff + 1] << 8);
        const quint32 numIdx = Le32(b + numIdxOff);
        const quint32 numReal = Le32(b + numRealOff);
        if (numCols > 255 || numVar > numCols || numIdx > 255 || numReal > numIdx)
            return QStringLiteral("its definition is damaged");
        // Definitions longer than a page continue on further pages.
        quint32 next = Le32(b + 4);
        for (int hops = 0; next != 0; ++hops) {
            const QByteArray q = page(next);
            if (hops > 64 || q.isEmpty() || q[0] != 0x02)
                return QStringLiteral("its definition is damaged");
            next = Le32(reinterpret_cast<const unsigned char*>(q.constData()) + 4);
        }
        if (!usageMap(Le32(b + usageOff)) || !usageMap(Le32(b + freeOff)))
            return QStringLiteral("its page map is damaged");
        return QString();
    }

private:
    QByteArray page(quint32 n)
    {
        if (n >= m_pageCount || !m_file.seek(qint64(n) * m_pageSize))
            return QByteArray();
        QByteArray p = m_file.read(m_pageSize);
        return p.size() == m_pageSize ? p : QByteArray();
    }

    // A page map is a row of a data page: a kind byte (0 inline, 1 a list
    // of map pages) and at least a start page.
    bool usageMap(quint32 pgRow)
    {
        const QByteArray p = page(pgRow >> 8);
        if (p.isEmpty())
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(p.constData());
        const int rco = m_jet4 ? 0x0C : 0x08;
        const int rows = b[rco] | (b[rco + 1] << 8);
        const int row = int(pgRow & 0xFF);
        if (row >= rows || rco + 2 + 2 * row + 2 > m_pageSize)
            return false;
        const int start = (b[rco + 2 + 2 * row] | (b[rco + 3 + 2 * row] << 8)) & 0x1FFF;
        const int end = row == 0 ? m_pageSize : (b[rco + 2 * row] | (b[rco + 1 + 2 * row] << 8)) & 0x1FFF;
        if (start < rco + 2 || start >= end || end > m_pageSize || end - start < 5)
            return false;
        if (b[start] == 0)
            return true;
        if (b[start] != 1)
            return false;
        for (int at = start + 1; at + 4 <= end; at += 4) {
            const quint32 mapPage = Le32(b + at);
            if (mapPage != 0 && mapPage >= m_pageCount)
                return false;
        }
        return true;
    }

    QFile m_file;
    bool m_jet4 = false;
    int m_pageSize = 2048;
    quint32 m_pageCount = 0;
};

}  // namespace

// ---------------------------------------------------------------------------

struct SystemDatabase::Impl {
    std::shared_ptr<Handle> handle;
    QString error;
};

struct SystemTable::Impl {
    std::shared_ptr<Handle> handle;  // declared first: released last
    MdbTableDef* table = nullptr;
    QString name;
    QString error;
    bool noMatch = false;
    bool haveRecord = false;
    std::vector<QVariant> record;  // values of the current record, column order

    ~Impl()
    {
        if (table)
            mdb_free_tabledef(table);
    }

    int columnCount() const { return table ? static_cast<int>(table->num_cols) : 0; }
    MdbColumn* column(int i) const { return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i)); }

    int columnIndex(const QString& field) const
    {
        for (int i = 0; i < columnCount(); ++i) {
            if (FromMdbName(column(i)->name).compare(field, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    bool usable()
    {
        if (!table || !handle || !handle->open) {
            error = QStringLiteral("The database is closed");
            return false;
        }
        return true;
    }

    // Reads the row that mdb_fetch_row has just passed over into `record`.
    bool loadCurrentRow()
    {
        MdbHandle* mdb = table->entry->mdb;
        const int pgSize = static_cast<int>(mdb->fmt->pg_size);
        int rowStart = 0;
        size_t rowSize = 0;
        if (table->cur_row == 0 || mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &rowStart, &rowSize) != 0) {
            error = QStringLiteral("The table '%1' could not be read: a damaged record").arg(name);
            return false;
        }
        rowStart &= 0x1FFF;
        std::vector<MdbField> fields(table->num_cols + 1);
        if (mdb_crack_row(table, rowStart, rowSize, fields.data()) < 0) {
            error = QStringLiteral("The table '%1' could not be read: a damaged record").arg(name);
            return false;
        }
        record.assign(table->num_cols, QVariant());
        for (unsigned i = 0; i < table->num_cols; ++i) {
            const MdbField& f = fields[i];
            if (f.colnum < 0 || f.colnum >= static_cast<int>(table->num_cols))
                continue;
            MdbColumn* col = column(f.colnum);
            QVariant& v = record[f.colnum];
            if (col->col_type == MDB_BOOL) {
                v = f.is_null ? 0 : -1;  // a Yes/No value lives in the null mask
                continue;
            }
            if (f.is_null)
                continue;
            if (f.start < 0 || f.siz < 0 || f.start + f.siz > pgSize) {
                error = QStringLiteral("The table '%1' could not be read: a damaged record").arg(name);
                return false;
            }
            const unsigned char* p = mdb->pg_buf + f.start;
            auto need = [&](int n) { return f.siz >= n; };
            switch (col->col_type) {
            case MDB_BYTE:
                if (need(1)) v = int(p[0]);
                break;
            case MDB_INT:
                if (need(2)) v = int(static_cast<qint16>(p[0] | (p[1] << 8)));
                break;
            case MDB_LONGINT:
                if (need(4)) v = int(static_cast<qint32>(Le32(p)));
                break;
            case MDB_FLOAT:
                if (need(4)) v = double(LeFloat(p));
                break;
            case MDB_DOUBLE:
                if (need(8)) v = LeDouble(p);
                break;
            case MDB_MONEY:
                if (need(8)) v = double(static_cast<qint64>(Le64(p))) / 10000.0;
                break;
            case MDB_DATETIME:
                if (need(8)) v = JetDate(LeDouble(p));
                break;
            case MDB_TEXT:
                v = DecodeText(mdb, p, f.siz, f.start);
                break;
            case MDB_BINARY:
                v = QByteArray(reinterpret_cast<const char*>(p), f.siz);
                break;
            case MDB_MEMO: {
                gchar* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, MDB_MEMO, f.siz);
                v = QString::fromUtf8(s ? s : "");
                g_free(s);
                break;
            }
            case MDB_REPID: {
                if (need(16)) {
                    gchar* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, MDB_REPID, f.siz);
                    v = QString::fromUtf8(s ? s : "");
                    g_free(s);
                }
                break;
            }
            case MDB_NUMERIC: {
                if (need(17)) {
                    gchar* s = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
                    v = QString::fromUtf8(s ? s : "");
                    g_free(s);
                }
                break;
            }
            default:
                // OLE objects and other kinds are not read by the suite.
                break;
            }
        }
        return true;
    }

    // Scans from the start; stops at the first record that `accept` takes.
    template <typename Accept>
    bool scan(Accept accept, bool* found)
    {
        *found = false;
        haveRecord = false;
        record.clear();
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            if (!loadCurrentRow()) {
                record.clear();
                return false;
            }
            if (accept()) {
                *found = true;
                haveRecord = true;
                return true;
            }
        }
        record.clear();
        return true;
    }
};

// ---------------------------------------------------------------------------

SystemDatabase::SystemDatabase() : d(std::make_shared<Impl>()) {}

SystemDatabase::~SystemDatabase()
{
    close();
}

QString SystemDatabase::DefaultPath()
{
    return AppPaths::ProgramFolder() + QStringLiteral("database/systemdb.mdb");
}

bool SystemDatabase::open(const QString& path)
{
    close();
    d->error.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        d->error = QStringLiteral("Could not find file '%1'").arg(path);
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        d->error = QStringLiteral("The file '%1' cannot be opened for reading").arg(path);
        return false;
    }
    FileCheck check;
    if (!check.open(path)) {
        d->error = QStringLiteral("The file '%1' is not a database that can be read").arg(path);
        return false;
    }
    const QString catalogProblem = check.tableDefinition(2);
    if (!catalogProblem.isEmpty()) {
        d->error = QStringLiteral("The file '%1' is not a database that can be read: its table list is damaged").arg(path);
        return false;
    }
    // Read-only, and never locked: other programs may read it at the same time.
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb) {
        d->error = QStringLiteral("The file '%1' is not a database that can be read").arg(path);
        return false;
    }
    if (!mdb_read_catalog(mdb, MDB_ANY)) {
        mdb_close(mdb);
        d->error = QStringLiteral("The file '%1' is not a database that can be read: its table list is damaged").arg(path);
        return false;
    }
    auto h = std::make_shared<Handle>();
    h->mdb = mdb;
    h->open = true;
    h->path = path;
    d->handle = h;
    return true;
}

void SystemDatabase::close()
{
    if (d->handle) {
        d->handle->open = false;  // tables still around stop working
        d->handle.reset();        // the file closes with the last user
    }
}

bool SystemDatabase::isOpen() const
{
    return d->handle && d->handle->open;
}

QString SystemDatabase::path() const
{
    return d->handle ? d->handle->path : QString();
}

QStringList SystemDatabase::tableNames() const
{
    QStringList names;
    if (!isOpen())
        return names;
    MdbHandle* mdb = d->handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            names << FromMdbName(entry->object_name);
    }
    return names;
}

std::unique_ptr<SystemTable> SystemDatabase::openTable(const QString& name)
{
    d->error.clear();
    if (!isOpen()) {
        d->error = QStringLiteral("The database is closed");
        return nullptr;
    }
    MdbHandle* mdb = d->handle->mdb;
    MdbCatalogEntry* found = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE
            && FromMdbName(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
            found = entry;
    }
    if (!found) {
        d->error = QStringLiteral("Could not find table '%1' in '%2'").arg(name, d->handle->path);
        return nullptr;
    }
    FileCheck check;
    const QString problem = check.open(d->handle->path) ? check.tableDefinition(static_cast<quint32>(found->table_pg))
                                                        : QStringLiteral("the file cannot be read");
    if (!problem.isEmpty()) {
        d->error = QStringLiteral("The table '%1' could not be read: %2").arg(name, problem);
        return nullptr;
    }
    MdbTableDef* table = mdb_read_table(found);
    if (!table) {
        d->error = QStringLiteral("The table '%1' could not be read").arg(name);
        return nullptr;
    }
    if (!mdb_read_columns(table)) {
        mdb_free_tabledef(table);
        d->error = QStringLiteral("The table '%1' could not be read: its fields are damaged").arg(name);
        return nullptr;
    }
    mdb_read_indices(table);
    auto impl = std::make_unique<SystemTable::Impl>();
    impl->handle = d->handle;
    impl->table = table;
    impl->name = FromMdbName(table->name);
    return std::unique_ptr<SystemTable>(new SystemTable(std::move(impl)));
}

QString SystemDatabase::errorText() const
{
    return d->error;
}

// ---------------------------------------------------------------------------

SystemTable::SystemTable(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

SystemTable::~SystemTable() = default;

QString SystemTable::name() const
{
    return d->name;
}

QStringList SystemTable::fieldNames() const
{
    QStringList names;
    for (int i = 0; i < d->columnCount(); ++i)
        names << FromMdbName(d->column(i)->name);
    return names;
}

bool SystemTable::hasField(const QString& field) const
{
    return d->columnIndex(field) >= 0;
}

QStringList SystemTable::indexNames() const
{
    QStringList names;
    if (!d->table || !d->table->indices)
        return names;
    for (unsigned i = 0; i < d->table->indices->len; ++i)
        names << FromMdbName(static_cast<MdbIndex*>(g_ptr_array_index(d->table->indices, i))->name);
    return names;
}

QString SystemTable::indexField(const QString& index) const
{
    if (!d->table || !d->table->indices)
        return QString();
    for (unsigned i = 0; i < d->table->indices->len; ++i) {
        auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(d->table->indices, i));
        if (FromMdbName(idx->name).compare(index, Qt::CaseInsensitive) != 0)
            continue;
        if (idx->num_keys < 1)
            return QString();
        // Key columns are given by their column number (1-based here).
        const int colNum = idx->key_col_num[0] - 1;
        for (int c = 0; c < d->columnCount(); ++c) {
            if (d->column(c)->col_num == colNum)
                return FromMdbName(d->column(c)->name);
        }
        return QString();
    }
    return QString();
}

bool SystemTable::moveFirst()
{
    d->error.clear();
    d->noMatch = false;
    if (!d->usable())
        return false;
    bool found = false;
    if (!d->scan([] { return true; }, &found))
        return false;
    if (!found) {
        d->error = QStringLiteral("No current record");
        return false;
    }
    return true;
}

static bool SameValue(const QVariant& stored, const QVariant& wanted)
{
    if (!stored.isValid() || !wanted.isValid())
        return false;  // Null equals nothing
    if (stored.typeId() == QMetaType::QString) {
        // A text key compares as a text index does: without regard to case.
        return stored.toString().compare(wanted.toString(), Qt::CaseInsensitive) == 0;
    }
    if (stored.typeId() == QMetaType::Int) {
        bool ok = false;
        const qlonglong w = wanted.toLongLong(&ok);
        return ok && w == stored.toLongLong();
    }
    if (stored.typeId() == QMetaType::Double) {
        bool ok = false;
        const double w = wanted.toDouble(&ok);
        return ok && w == stored.toDouble();
    }
    return stored == wanted;
}

bool SystemTable::findFirst(const QString& field, const QVariant& value)
{
    d->error.clear();
    d->noMatch = false;
    if (!d->usable())
        return false;
    const int col = d->columnIndex(field);
    if (col < 0) {
        d->haveRecord = false;
        d->record.clear();
        d->error = QStringLiteral("Field '%1' not found in table '%2'").arg(field, d->name);
        return false;
    }
    bool found = false;
    if (!d->scan([&] { return SameValue(d->record[col], value); }, &found))
        return false;
    d->noMatch = !found;
    return found;
}

bool SystemTable::seek(const QString& index, const QVariant& key)
{
    d->error.clear();
    d->noMatch = false;
    if (!d->usable())
        return false;
    const QString field = indexField(index);
    if (field.isEmpty()) {
        d->haveRecord = false;
        d->record.clear();
        d->error = QStringLiteral("Index '%1' not found in table '%2'").arg(index, d->name);
        return false;
    }
    return findFirst(field, key);
}

bool SystemTable::noMatch() const
{
    return d->noMatch;
}

bool SystemTable::hasCurrentRecord() const
{
    return d->haveRecord && d->handle && d->handle->open;
}

bool SystemTable::field(const QString& field, QVariant* value)
{
    d->error.clear();
    if (value)
        *value = QVariant();
    if (!d->usable())
        return false;
    const int col = d->columnIndex(field);
    if (col < 0) {
        d->error = QStringLiteral("Field '%1' not found in table '%2'").arg(field, d->name);
        return false;
    }
    if (!d->haveRecord || col >= static_cast<int>(d->record.size())) {
        d->error = QStringLiteral("No current record");
        return false;
    }
    if (value)
        *value = d->record[col];
    return true;
}

QVariant SystemTable::value(const QString& name)
{
    QVariant v;
    field(name, &v);
    return v;
}

QString SystemTable::errorText() const
{
    return d->error;
}
