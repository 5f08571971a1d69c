// The modem database file: the record layout, reading damaged files, the
// chain of a make's models, marking deleted, packing, the file checks, and
// the starter database the build writes with tools/modemdb.
#include "ModemDB.h"
#include "TestEnv.h"
#include "support/ModemTestKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

using namespace ModemDB;

namespace {

qint32 Int32At(const QByteArray& b, int offset) { return qFromLittleEndian<qint32>(b.constData() + offset); }

TEST(ModemDBFile, RecordLayoutByteForByte)
{
    ModemRecord r;
    r.Deleted = -1;
    r.NextLink = 0x01020304;
    r.ModemNumber = -2;
    r.Vendor = QStringLiteral("Caf\u00e9 Modems");          // Latin-1 é
    r.Model = QString(45, QLatin1Char('M'));                  // cut to 40
    r.InitString = QStringLiteral("AT&F^M");
    r.Attention = QStringLiteral("AT");
    r.Hangup = QStringLiteral("ATH^M");
    r.Reset = QStringLiteral("ATZ^M");
    r.Answer = QString(31, QLatin1Char('A'));                 // cut to 30
    r.Dial = QStringLiteral("ATDT");
    r.Busy = QStringLiteral("BUSY");
    r.HighestBaud = 57600;
    r.Connect = QStringLiteral("CONNECT");
    const QByteArray b = Encode(r);
    ASSERT_EQ(b.size(), 447);
    EXPECT_EQ(b.mid(0, 2), QByteArray("\xff\xff", 2));
    EXPECT_EQ(b.mid(2, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(Int32At(b, 6), -2);
    EXPECT_EQ(b.mid(10, 25), QByteArray("Caf\xe9 Modems") + QByteArray(14, ' '));
    EXPECT_EQ(b.mid(35, 40), QByteArray(40, 'M'));
    EXPECT_EQ(b.mid(75, 128), QByteArray("AT&F^M") + QByteArray(122, ' '));
    struct Field { int offset, width; const char* text; };
    for (const Field& f : {Field{203, 30, "AT"}, Field{233, 50, "ATH^M"}, Field{283, 30, "ATZ^M"},
                           Field{343, 30, "ATDT"}, Field{373, 30, "BUSY"}, Field{407, 40, "CONNECT"}}) {
        const QByteArray t(f.text);
        EXPECT_EQ(b.mid(f.offset, f.width), t + QByteArray(f.width - t.size(), ' ')) << f.offset;
    }
    EXPECT_EQ(b.mid(313, 30), QByteArray(30, 'A'));
    EXPECT_EQ(Int32At(b, 403), 57600);

    const ModemRecord back = Decode(b.constData());
    EXPECT_EQ(back.Deleted, -1);
    EXPECT_EQ(back.NextLink, 0x01020304);
    EXPECT_EQ(back.Vendor, Fixed(r.Vendor, 25));
    EXPECT_EQ(back.Model, QString(40, QLatin1Char('M')));
    EXPECT_EQ(back.HighestBaud, 57600);
}

// Texts are stored one byte per character in the Windows code page 1252,
// as the file is made on Windows: its letters above 0x7F are read and
// written as that code page has them.
TEST(ModemDBFile, TextsInTheWindowsCodePage)
{
    struct Case { const char* what; QString text; QByteArray bytes; };
    const Case cases[] = {
        {"plain", QStringLiteral("Zoom"), QByteArray("Zoom")},
        {"Latin-1 letter", QStringLiteral("Caf\u00e9"), QByteArray("Caf\xe9")},
        {"euro sign", QStringLiteral("\u20ac Modems"), QByteArray("\x80 Modems")},
        {"curly apostrophe", QStringLiteral("Zoom\u2019s"), QByteArray("Zoom\x92s")},
        {"trade mark", QStringLiteral("Sportster\u2122"), QByteArray("Sportster\x99")},
        {"not in the code page", QStringLiteral("\u65e5\u672c"), QByteArray("??")},
    };
    for (const Case& c : cases) {
        ModemRecord r = Modem(1, "Make", "Model");
        r.Vendor = c.text;
        r.Model = c.text;
        const QByteArray b = Encode(r);
        ASSERT_EQ(b.size(), 447) << c.what;
        EXPECT_EQ(b.mid(10, 25), c.bytes + QByteArray(25 - c.bytes.size(), ' ')) << c.what;
        EXPECT_EQ(b.mid(35, 40), c.bytes + QByteArray(40 - c.bytes.size(), ' ')) << c.what;
        if (c.bytes != QByteArray("??")) {
            const ModemRecord back = Decode(b.constData());
            EXPECT_EQ(back.Vendor, Fixed(c.text, 25)) << c.what;
            EXPECT_EQ(back.Model, Fixed(c.text, 40)) << c.what;
        }
    }
}

TEST(ModemDBFile, DamagedFilesYieldTheirWholeRecords)
{
    const QList<ModemRecord> two = {Modem(1, "A", "a1"), Modem(2, "B", "b1")};
    struct Case { const char* what; QByteArray bytes; int records; qint32 count; };
    QByteArray header0(4, '\0');
    QByteArray wrongCount = BuildFile(two);
    qToLittleEndian<qint32>(7, wrongCount.data());
    const Case cases[] = {
        {"count 0, no records", header0, 0, 0},
        {"empty file", QByteArray(), 0, 0},
        {"short last record", BuildFile(two).left(4 + 447 + 300), 1, 2},
        {"count larger than the records", wrongCount, 2, 7},
        {"two whole records", BuildFile(two), 2, 2},
    };
    for (const Case& c : cases) {
        qint32 count = -1;
        EXPECT_EQ(ParseFile(c.bytes, &count).size(), c.records) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
}

TEST(ModemDBFile, ChainFollowsLinksAndCaseAndStopsOnLoops)
{
    QList<ModemRecord> recs = {Modem(1, "Hayes", "h1"), Modem(2, "HAYES ", "h2"), Modem(3, "Zoom", "z1"),
                               Modem(4, "Hayes", "h3")};
    recs[1].NextLink = 4;
    EXPECT_EQ(Chain(recs, 1, QStringLiteral("hayes")), (QList<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(Chain(recs, 3, QStringLiteral("ZOOM")), (QList<std::int32_t>{3}));
    recs[3].NextLink = 1;  // a damaged file: the chain runs back to its start
    EXPECT_EQ(Chain(recs, 1, QStringLiteral("HAYES")), (QList<std::int32_t>{1, 2, 4}));
    recs[3].NextLink = 99;  // beyond the file
    EXPECT_EQ(Chain(recs, 1, QStringLiteral("HAYES")), (QList<std::int32_t>{1, 2, 4}));
    EXPECT_TRUE(Chain(recs, 0, QStringLiteral("HAYES")).isEmpty());
}

QStringList Models(const QList<ModemRecord>& recs)
{
    QStringList out;
    for (const ModemRecord& r : recs) {
        out << r.Model.trimmed();
        EXPECT_EQ(r.NextLink, 0);
        EXPECT_NE(r.Deleted, -1);
    }
    return out;
}

TEST(ModemDBFile, PackingKeepsLiveRecordsWithTheirMake)
{
    // No deleted records and no links: the same records in the same order.
    const QList<ModemRecord> plain = {Modem(1, "A", "a1"), Modem(2, "A", "a2"), Modem(3, "B", "b1")};
    EXPECT_EQ(BuildFile(Packed(plain)), BuildFile(plain));

    // A model appended to make A, linked from A's last record.
    QList<ModemRecord> linked = {Modem(1, "A", "a1"), Modem(2, "A", "a2"), Modem(3, "B", "b1"),
                                 Modem(4, "A", "a3")};
    linked[1].NextLink = 4;
    EXPECT_EQ(Models(Packed(linked)), QStringList({"a1", "a2", "a3", "b1"}));

    // The record that held the link is deleted: the appended model still
    // joins its make.
    linked[1].Deleted = -1;
    EXPECT_EQ(Models(Packed(linked)), QStringList({"a1", "a3", "b1"}));

    // A make whose records are all deleted is gone.
    QList<ModemRecord> gone = {Modem(1, "A", "a1"), Modem(2, "B", "b1")};
    gone[0].Deleted = -1;
    EXPECT_EQ(Models(Packed(gone)), QStringList({"b1"}));
}

class ModemDBFiles : public ::testing::Test {
protected:
    void SetUp() override { ModemDBPath = DefaultPath(); }
    QString db() const { return home.path("data/MODEMS.DAT"); }
    TempHome home;
    BoxAnswers boxes;
};

TEST_F(ModemDBFiles, MarkingDeletedChangesExactlyTwoBytes)
{
    WriteBytes(db(), BuildFile({Modem(1, "A", "a1"), Modem(2, "A", "a2"), Modem(3, "B", "b1")}));
    const QByteArray before = ReadBytes(db());
    ASSERT_TRUE(ReadAll(db()));
    ASSERT_TRUE(MarkDeleted(2));
    const QByteArray after = ReadBytes(db());
    ASSERT_EQ(after.size(), before.size());
    QList<int> changed;
    for (int i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            changed << i;
    EXPECT_EQ(changed, (QList<int>{4 + 447, 4 + 447 + 1}));
    EXPECT_EQ(Record(2).Deleted, -1);
    EXPECT_TRUE(boxes.asked().isEmpty());
}

TEST_F(ModemDBFiles, TheThreeChecksWithTheirMessages)
{
    const QString missing = QStringLiteral("Can not find MODEMS.DAT. Please copy it to where your .EXE file is.");
    struct Case { Purpose purpose; QString text; };
    for (const Case& c : {Case{Purpose::Read, missing},
                          Case{Purpose::Delete, missing + "\r\nCould not delete modem."},
                          Case{Purpose::Pack, missing + "\r\nCould not pack modem database."}}) {
        EXPECT_FALSE(CheckFile(db(), c.purpose));
        EXPECT_EQ(boxes.lastPrompt(), c.text);
        EXPECT_EQ(boxes.asked().last().style, 0);
    }
    ASSERT_TRUE(QDir().mkpath(db()));
    EXPECT_FALSE(CheckFile(db(), Purpose::Read));
    EXPECT_EQ(boxes.lastPrompt(), "There is a directory called " + db()
                                      + "!\r\nPlease remove the directory and copy\r\nMODEMS.DAT to where your .EXE file is.");
    EXPECT_FALSE(Pack());
    EXPECT_TRUE(boxes.lastPrompt().startsWith("There is a directory called "));
    // Anything else: a run-time error with its description.
    EXPECT_FALSE(CheckFile(QString(5000, QLatin1Char('x')), Purpose::Read));
    EXPECT_TRUE(boxes.lastPrompt().startsWith("Run-time error 75\r\n"));
}

TEST_F(ModemDBFiles, PackKeepsABackupAndReplacesTheFileWhole)
{
    QList<ModemRecord> recs = {Modem(1, "A", "a1"), Modem(2, "B", "b1"), Modem(3, "A", "a2")};
    recs[0].NextLink = 3;
    recs[1].Deleted = -1;
    const QByteArray original = BuildFile(recs) + QByteArray(100, 'x');  // with a short piece at the end
    WriteBytes(db(), original);
    WriteBytes(BackupPath(), "an older backup");
    ASSERT_TRUE(Pack());
    EXPECT_EQ(ReadBytes(BackupPath()), original);
    const QByteArray packed = ReadBytes(db());
    EXPECT_EQ(packed.size(), 4 + 2 * 447);
    EXPECT_EQ(Models(ParseFile(packed)), QStringList({"a1", "a2"}));
    EXPECT_TRUE(boxes.asked().isEmpty());
    EXPECT_TRUE(QDir(home.path("data")).entryList(QDir::Files) == QStringList{"MODEMS.DAT"});

    // Packing again changes nothing.
    ASSERT_TRUE(Pack());
    EXPECT_EQ(ReadBytes(db()), packed);
}

TEST_F(ModemDBFiles, AFailedPackLeavesTheDatabaseAsItWas)
{
    QList<ModemRecord> recs = {Modem(1, "A", "a1"), Modem(2, "B", "b1")};
    recs[0].Deleted = -1;
    const QByteArray original = BuildFile(recs);
    WriteBytes(db(), original);

    // The backup cannot be written (a folder of that name).
    ASSERT_TRUE(QDir().mkpath(BackupPath()));
    EXPECT_FALSE(Pack());
    EXPECT_TRUE(boxes.lastPrompt().startsWith("Could not pack modem database.\r\n"));
    EXPECT_EQ(ReadBytes(db()), original);
    ASSERT_TRUE(QDir().rmdir(BackupPath()));

    // The new database cannot be written beside the old one.
    ASSERT_TRUE(QFile::setPermissions(home.path("data"), QFile::ReadOwner | QFile::ExeOwner));
    {
        NoDacOverride asUser;
        EXPECT_FALSE(Pack());
    }
    QFile::setPermissions(home.path("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(boxes.lastPrompt().startsWith("Could not pack modem database.\r\n")) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(ReadBytes(db()), original);
    EXPECT_EQ(ReadBytes(BackupPath()), original);
    EXPECT_TRUE(QDir(home.path("data")).entryList(QDir::Files) == QStringList{"MODEMS.DAT"});
}

TEST_F(ModemDBFiles, AppendExtendsTheMakesChainAndTheCount)
{
    WriteBytes(db(), BuildFile({Modem(1, "Hayes", "h1"), Modem(2, "Hayes", "h2"), Modem(3, "Zoom", "z1")}));
    ASSERT_TRUE(ReadAll(db()));
    ModemRecord added = Modem(4, "", "h3");
    MakeFixed(added);
    ModemRecords.append(added);
    ASSERT_TRUE(AppendRecord(4, 2, QStringLiteral("hayes")));
    const QList<ModemRecord> back = ParseFile(ReadBytes(db()));
    qint32 count = 0;
    ParseFile(ReadBytes(db()), &count);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back[1].NextLink, 4);
    EXPECT_EQ(back[3].Vendor, Fixed("Hayes", 25));  // the make's stored text
    EXPECT_EQ(Chain(back, 1, "HAYES"), (QList<std::int32_t>{1, 2, 4}));
}

// ---- the starter database ----

TEST(StarterDatabase, BuiltFromTheTableWithTheUsualModems)
{
    const QString path = BinDir() + "/data/MODEMS.DAT";
    const QByteArray bytes = ReadBytes(path);
    qint32 count = 0;
    const QList<ModemRecord> recs = ParseFile(bytes, &count);
    ASSERT_GT(count, 8);
    EXPECT_EQ(bytes.size(), 4 + 447 * count);
    QStringList models;
    for (const ModemRecord& r : recs) {
        models << r.Model.trimmed();
        EXPECT_EQ(r.Deleted, 0);
        EXPECT_EQ(r.NextLink, 0);
        EXPECT_FALSE(r.Vendor.trimmed().isEmpty());
    }
    for (const char* m : {"Generic 2400 Baud Modem", "Generic 9600 Baud Modem", "Generic 14400 Baud Modem",
                          "Generic 28800 Baud Modem", "Generic 33600 Baud Modem", "Generic 56000 Baud Modem",
                          "Null Modem"})
        EXPECT_TRUE(models.contains(QString::fromLatin1(m))) << m;
}

TEST(StarterDatabase, DumpBuildsTheSameFileAgain)
{
    QTemporaryDir dir;
    const QString tool = BinDir() + "/modemdb";
    QProcess dump;
    dump.start(tool, {"dump", BinDir() + "/data/MODEMS.DAT"});
    ASSERT_TRUE(dump.waitForFinished(30000));
    ASSERT_EQ(dump.exitCode(), 0);
    const QByteArray table = dump.readAllStandardOutput();
    EXPECT_TRUE(table.contains("|Null Modem|Null Modem|"));
    WriteBytes(dir.filePath("table.txt"), table);
    EXPECT_EQ(QProcess::execute(tool, {"build", dir.filePath("table.txt"), dir.filePath("again.DAT")}), 0);
    EXPECT_EQ(ReadBytes(dir.filePath("again.DAT")), ReadBytes(BinDir() + "/data/MODEMS.DAT"));

    // A table line with a missing field is refused.
    WriteBytes(dir.filePath("bad.txt"), "1|A|a1|2400|ATZ^M\n");
    EXPECT_EQ(QProcess::execute(tool, {"build", dir.filePath("bad.txt"), dir.filePath("bad.DAT")}), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.DAT")));
}

}  // namespace
