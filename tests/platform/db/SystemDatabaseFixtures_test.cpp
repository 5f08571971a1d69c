// The system database reader on real Access files (a Jet 3 and a Jet 4
// file from the public test data of the mdbtools project), and its failures.
#include "db/SystemDatabase.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString SharedFixture(const QString& name)
{
    const QByteArray shared = qgetenv("STORMEYE_SHARED_DIR");
    if (shared.isEmpty())
        return QString();
    const QString p = QString::fromLocal8Bit(shared) + QStringLiteral("/fixtures/jet/") + name;
    return QFile::exists(p) ? p : QString();
}

// A private copy, so nothing can touch the shared file.
class FixtureCopy {
public:
    explicit FixtureCopy(const QString& name)
    {
        const QString src = SharedFixture(name);
        if (!src.isEmpty() && QFile::copy(src, m_dir.path() + "/" + name))
            m_path = m_dir.path() + "/" + name;
    }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

#define NEED_FIXTURE(copy)                                                   \
    if ((copy).path().isEmpty())                                             \
        GTEST_SKIP() << "shared Jet fixtures not found (STORMEYE_SHARED_DIR)";

}  // namespace

TEST(SystemDatabaseFixtures, Jet3TablesAndFirstRecord)
{
    FixtureCopy copy("nwind-jet3.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path())) << db.errorText().toStdString();
    const QStringList tables = db.tableNames();
    EXPECT_TRUE(tables.contains("Products"));
    EXPECT_TRUE(tables.contains(QString::fromUtf8("Umsätze")));
    EXPECT_FALSE(tables.contains("MSysObjects"));

    auto t = db.openTable("PRODUCTS");  // without regard to case
    ASSERT_TRUE(t) << db.errorText().toStdString();
    EXPECT_EQ(t->name(), "Products");
    ASSERT_TRUE(t->moveFirst()) << t->errorText().toStdString();
    EXPECT_EQ(t->value("ProductID"), QVariant(1));
    EXPECT_EQ(t->value("productname"), QVariant(QString("Chai")));
    EXPECT_EQ(t->value("QuantityPerUnit"), QVariant(QString("10 boxes x 20 bags")));
    EXPECT_EQ(t->value("UnitsInStock"), QVariant(39));
    EXPECT_EQ(t->value("UnitPrice").toDouble(), 18.0);
    EXPECT_EQ(t->value("Discontinued"), QVariant(0));  // Yes/No: 0 or -1

    ASSERT_TRUE(db.openTable(QString::fromUtf8("UMSÄTZE"))) << db.errorText().toStdString();
}

TEST(SystemDatabaseFixtures, Jet3FindAndSeek)
{
    FixtureCopy copy("nwind-jet3.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path()));
    auto t = db.openTable("Products");
    ASSERT_TRUE(t);

    ASSERT_TRUE(t->findFirst("ProductID", 5));
    EXPECT_EQ(t->value("ProductName").toString(), "Chef Anton's Gumbo Mix");
    EXPECT_EQ(t->value("Discontinued"), QVariant(-1));
    EXPECT_DOUBLE_EQ(t->value("UnitPrice").toDouble(), 21.35);

    // Text keys compare without regard to case, as a text index does.
    ASSERT_TRUE(t->findFirst("ProductName", "mishi kobe niku"));
    EXPECT_EQ(t->value("ProductID"), QVariant(9));

    EXPECT_FALSE(t->findFirst("ProductID", 100000));
    EXPECT_TRUE(t->noMatch());
    EXPECT_TRUE(t->errorText().isEmpty());
    EXPECT_FALSE(t->hasCurrentRecord());
    QVariant v;
    EXPECT_FALSE(t->field("ProductName", &v));
    EXPECT_EQ(t->errorText(), "No current record");

    // The primary key index leads to its field.
    const QStringList idx = t->indexNames();
    ASSERT_FALSE(idx.isEmpty());
    EXPECT_TRUE(idx.contains("PrimaryKey", Qt::CaseInsensitive)) << idx.join(",").toStdString();
    EXPECT_EQ(t->indexField("primarykey"), "ProductID");
    ASSERT_TRUE(t->seek("PrimaryKey", 17));
    EXPECT_EQ(t->value("ProductName").toString(), "Alice Mutton");
    EXPECT_FALSE(t->seek("no such index", 17));
    EXPECT_FALSE(t->noMatch());
    EXPECT_TRUE(t->errorText().contains("no such index"));
}

TEST(SystemDatabaseFixtures, Jet3MemoAndNonAsciiText)
{
    FixtureCopy copy("nwind-jet3.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path()));
    auto e = db.openTable("employees");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->moveFirst());
    EXPECT_EQ(e->value("LastName").toString(), "Davolio");
    EXPECT_TRUE(e->value("Notes").toString().startsWith("Education includes"))
        << e->value("Notes").toString().toStdString();
    EXPECT_EQ(e->value("BirthDate").toDateTime().date(), QDate(1948, 12, 8));

    auto u = db.openTable(QString::fromUtf8("Umsätze"));
    ASSERT_TRUE(u);
    ASSERT_TRUE(u->findFirst("OrderID", 10330));
    EXPECT_EQ(u->value("ShipAddress").toString(),
              QString::fromUtf8("Carrera 52 con Ave. Bolívar #65-98 Llano Largo"));
    ASSERT_TRUE(u->findFirst("OrderID", 10331));
    EXPECT_FALSE(u->value("ShipRegion").isValid());  // Null
    EXPECT_TRUE(u->errorText().isEmpty());
}

TEST(SystemDatabaseFixtures, Jet4Values)
{
    FixtureCopy copy("datetest-jet4.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path())) << db.errorText().toStdString();
    EXPECT_EQ(db.tableNames(), QStringList{"DateTest"});
    auto t = db.openTable("datetest");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->moveFirst());
    EXPECT_EQ(t->value("IDCol"), QVariant(1));
    EXPECT_EQ(t->value("ShortTextCol").toString(), "Hello");
    EXPECT_EQ(t->value("LongTextCol").toString(), "Hello");
    EXPECT_EQ(t->value("DateTimeCol").toDateTime().date(), QDate(2021, 12, 2));
    ASSERT_TRUE(t->findFirst("ShortTextCol", "NO NEW LINE"));
    EXPECT_EQ(t->value("IDCol"), QVariant(6));
    EXPECT_EQ(t->value("LongTextCol").toString(), "New line\r\nin field");
}

TEST(SystemDatabaseFixtures, CloseStopsOpenTables)
{
    FixtureCopy copy("nwind-jet3.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path()));
    auto t = db.openTable("Products");
    ASSERT_TRUE(t);
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(t->moveFirst());
    EXPECT_EQ(t->errorText(), "The database is closed");
    EXPECT_FALSE(db.openTable("Products"));
}

TEST(SystemDatabaseFailures, MissingUnreadableAndDamagedFiles)
{
    QTemporaryDir dir;
    SystemDatabase db;
    const QString missing = dir.path() + "/systemdb.mdb";
    EXPECT_FALSE(db.open(missing));
    EXPECT_EQ(db.errorText(), QString("Could not find file '%1'").arg(missing));
    EXPECT_FALSE(db.isOpen());

    EXPECT_FALSE(db.open(dir.path()));
    EXPECT_FALSE(db.errorText().isEmpty());

    struct Case { const char* name; QByteArray bytes; };
    const Case cases[] = {
        {"empty.mdb", QByteArray()},
        {"short.mdb", QByteArray("Standard Jet DB")},
        {"text.mdb", QByteArray(8192, 'x')},
        {"zeros.mdb", QByteArray(8192, '\0')},
    };
    for (const Case& c : cases) {
        QFile f(dir.path() + "/" + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_FALSE(db.open(f.fileName())) << c.name;
        EXPECT_TRUE(db.errorText().contains(f.fileName())) << c.name;
        EXPECT_FALSE(db.openTable("user")) << c.name;
    }
}

TEST(SystemDatabaseFailures, MissingTableAndField)
{
    FixtureCopy copy("datetest-jet4.mdb");
    NEED_FIXTURE(copy);
    SystemDatabase db;
    ASSERT_TRUE(db.open(copy.path()));
    EXPECT_FALSE(db.openTable("user"));
    EXPECT_TRUE(db.errorText().contains("Could not find table 'user'"));
    auto t = db.openTable("DateTest");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->moveFirst());
    QVariant v;
    EXPECT_FALSE(t->field("PASSWORD", &v));
    EXPECT_EQ(t->errorText(), "Field 'PASSWORD' not found in table 'DateTest'");
    EXPECT_FALSE(t->findFirst("PASSWORD", "x"));
    EXPECT_FALSE(t->noMatch());
    EXPECT_FALSE(t->errorText().isEmpty());
}

TEST(SystemDatabase, DefaultPathIsUnderProgramFolder)
{
    TempHome home;
    EXPECT_EQ(SystemDatabase::DefaultPath(), home.home() + "database/systemdb.mdb");
}
