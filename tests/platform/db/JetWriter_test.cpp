// The test-data writer: its files read back with mdbtools' own commands and
// with our system database reader, in both Jet versions.
#include "JetWriter.h"
#include "db/AnsiText.h"
#include "db/SystemDatabase.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Tool {
    int exitCode = -1;
    QString out;
};

Tool RunTool(const QString& program, const QStringList& args)
{
    Tool t;
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return t;
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return t;
    }
    t.exitCode = p.exitCode();
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    return t;
}

JetWriter::SystemDb Sample()
{
    JetWriter::SystemDb db;
    db.signon = true;
    db.landcolor = 0x0000C000;
    db.watercolor = qint32(0xFFC08040u);  // high bit set: stays a 32-bit value
    db.users = {{"ADMIN", QString("secret"), true},
                {"bob", QString("pw"), false},
                {"nopass", QVariant(), true},
                {QString::fromUtf8("jürgen"), AnsiText::FromBytes(QByteArray("\x01\x00\x9d\xff", 4)), true}};
    return db;
}

class JetWriterTest : public ::testing::TestWithParam<JetWriter::Version> {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/systemdb.mdb"; }
};

}  // namespace

TEST_P(JetWriterTest, MdbToolsReadTheFile)
{
    QString error;
    ASSERT_TRUE(JetWriter::WriteSystemDb(path(), GetParam(), Sample(), &error)) << error.toStdString();
    const Tool ver = RunTool("mdb-ver", {path()});
    if (ver.exitCode < 0)
        GTEST_SKIP() << "mdbtools commands not installed";
    EXPECT_EQ(ver.out.trimmed(), GetParam() == JetWriter::Version::Jet4 ? "JET4" : "JET3");
    const Tool tables = RunTool("mdb-tables", {"-1", path()});
    EXPECT_EQ(tables.exitCode, 0);
    EXPECT_EQ(tables.out.split('\n', Qt::SkipEmptyParts), (QStringList{"system Preferences", "user"}));
    const Tool prefs = RunTool("mdb-export", {path(), "system Preferences"});
    EXPECT_EQ(prefs.exitCode, 0);
    EXPECT_EQ(prefs.out, "signon,landcolor,watercolor\n1,49152,-4161472\n");
    const Tool users = RunTool("mdb-export", {"-H", path(), "user"});
    EXPECT_EQ(users.exitCode, 0);
    const QStringList lines = users.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << users.out.toStdString();
    EXPECT_EQ(lines[0], "\"ADMIN\",\"secret\",1");
    EXPECT_EQ(lines[1], "\"bob\",\"pw\",0");
    EXPECT_EQ(lines[2], "\"nopass\",,1");
    EXPECT_TRUE(lines[3].startsWith(QString::fromUtf8("\"jürgen\",")));
    // The index definition: mdbtools names it after table and column.
    const Tool schema = RunTool("mdb-schema", {"--indexes", "-T", "user", path(), "postgres"});
    EXPECT_EQ(schema.exitCode, 0);
    EXPECT_TRUE(schema.out.contains("ON \"user\" (\"userid\")")) << schema.out.toStdString();
}

TEST_P(JetWriterTest, OurReaderReadsTheFile)
{
    QString error;
    ASSERT_TRUE(JetWriter::WriteSystemDb(path(), GetParam(), Sample(), &error)) << error.toStdString();
    SystemDatabase db;
    ASSERT_TRUE(db.open(path())) << db.errorText().toStdString();
    auto prefs = db.openTable("system preferences");
    ASSERT_TRUE(prefs) << db.errorText().toStdString();
    ASSERT_TRUE(prefs->moveFirst()) << prefs->errorText().toStdString();
    EXPECT_EQ(prefs->value("signon"), QVariant(-1));
    EXPECT_EQ(prefs->value("LANDCOLOR"), QVariant(0x0000C000));
    EXPECT_EQ(prefs->value("watercolor"), QVariant(qint32(0xFFC08040u)));

    auto users = db.openTable("USER");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->indexField("userid index"), "userid");
    ASSERT_TRUE(users->seek("userid index", "admin"));
    EXPECT_EQ(users->value("PASSWORD"), QVariant(QString("secret")));
    EXPECT_EQ(users->value("update"), QVariant(-1));
    ASSERT_TRUE(users->seek("userid index", "bob"));
    EXPECT_EQ(users->value("update"), QVariant(0));
    ASSERT_TRUE(users->seek("userid index", "nopass"));
    QVariant v;
    EXPECT_TRUE(users->field("PASSWORD", &v));
    EXPECT_FALSE(v.isValid());  // Null
    ASSERT_TRUE(users->seek("userid index", QString::fromUtf8("JÜRGEN")));
    // Every byte of a scrambled password survives, the 0 byte included.
    EXPECT_EQ(AnsiText::ToBytes(users->value("PASSWORD").toString()), QByteArray("\x01\x00\x9d\xff", 4));
    EXPECT_FALSE(users->seek("userid index", "nobody"));
    EXPECT_TRUE(users->noMatch());
}

TEST_P(JetWriterTest, EmptyTableAndRefusedValues)
{
    JetWriter::SystemDb s;
    QString error;
    ASSERT_TRUE(JetWriter::WriteSystemDb(path(), GetParam(), s, &error)) << error.toStdString();
    SystemDatabase db;
    ASSERT_TRUE(db.open(path()));
    auto users = db.openTable("user");
    ASSERT_TRUE(users);
    EXPECT_FALSE(users->moveFirst());
    EXPECT_EQ(users->errorText(), "No current record");

    s.users = {{"this id is far too long for its column", QString("x"), true}};
    EXPECT_FALSE(JetWriter::WriteSystemDb(path(), GetParam(), s, &error));
    EXPECT_TRUE(error.contains("longer than column"));
}

INSTANTIATE_TEST_SUITE_P(Versions, JetWriterTest,
                         ::testing::Values(JetWriter::Version::Jet3, JetWriter::Version::Jet4),
                         [](const auto& info) { return info.param == JetWriter::Version::Jet3 ? "Jet3" : "Jet4"; });

// Damaged files: bytes changed in the definition, map and data pages never
// make the reader crash or hang; it opens and reads what it can or reports
// an error.
TEST_P(JetWriterTest, DamagedFilesNeverCrashTheReader)
{
    QString error;
    ASSERT_TRUE(JetWriter::WriteSystemDb(path(), GetParam(), Sample(), &error)) << error.toStdString();
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    const int pageSize = GetParam() == JetWriter::Version::Jet4 ? 4096 : 2048;
    const int pages = original.size() / pageSize;
    QRandomGenerator rng(1234);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        const int changes = 1 + int(rng.bounded(4));
        for (int k = 0; k < changes; ++k) {
            const int page = 1 + int(rng.bounded(pages - 1));
            const int offset = int(rng.bounded(2)) ? int(rng.bounded(96)) : pageSize - 1 - int(rng.bounded(160));
            bytes[page * pageSize + offset] = char(rng.bounded(256));
        }
        QFile out(path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        SystemDatabase db;
        if (!db.open(path())) {
            EXPECT_FALSE(db.errorText().isEmpty());
            continue;
        }
        ++opened;
        for (const char* name : {"user", "system Preferences"}) {
            auto t = db.openTable(name);
            if (!t)
                continue;
            t->moveFirst();
            t->value("PASSWORD");
            t->seek("userid index", "bob");
            t->value("update");
            t->value("signon");
        }
    }
    EXPECT_GT(opened, 0);
}
