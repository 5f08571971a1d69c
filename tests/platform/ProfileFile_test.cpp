#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray slurp(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void spit(const QString& p, const QByteArray& b)
{
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(b);
}
}  // namespace

TEST(ProfileFile, RoundTripKeepsOrderAndComments)
{
    QTemporaryDir d;
    const QString p = d.filePath("NMBRTERM.INI");
    spit(p, "; my comment\n[Application]\nTop= 2145\nweird line\n\n[Phone Book]\n1 - Weather=5551234\n");
    ProfileFile f(p);
    EXPECT_TRUE(f.writeString("application", "LEFT", " 300"));
    EXPECT_TRUE(f.writeString("Phone Book", "1 - weather", "5559999"));
    EXPECT_TRUE(f.writeString("Port_PortOne", "Settings", "2400,N,8,1"));
    EXPECT_EQ(slurp(p), QByteArray("; my comment\r\n[Application]\r\nTop= 2145\r\nweird line\r\nLEFT= 300\r\n\r\n"
                                   "[Phone Book]\r\n1 - Weather=5559999\r\n\r\n[Port_PortOne]\r\nSettings=2400,N,8,1\r\n"));
    EXPECT_EQ(f.readString("APPLICATION", "top", "", 256), "2145");
    EXPECT_EQ(f.readString("Port_PortOne", "Missing", "dflt", 256), "dflt");
    EXPECT_EQ(f.keys("phone book"), QStringList{"1 - Weather"});
}

TEST(ProfileFile, BufferCutsValueAndDefault)
{
    QTemporaryDir d;
    ProfileFile f(d.filePath("x.ini"));
    f.writeString("S", "K", "ABCDEFGH");
    EXPECT_EQ(f.readString("S", "K", "", 5), "ABCD");
    EXPECT_EQ(f.readString("S", "none", "123456", 4), "123");
    EXPECT_EQ(f.readString("S", "K", "", 1), "");
    EXPECT_EQ(f.readString("S", "K", "", 256), "ABCDEFGH");
}

TEST(ProfileFile, Integers)
{
    QTemporaryDir d;
    ProfileFile f(d.filePath("x.ini"));
    f.writeString("S", "a", " 2145");
    f.writeString("S", "neg", "-5");
    f.writeString("S", "big", "40000");
    f.writeString("S", "text", "abc");
    f.writeString("S", "mixed", "12ab");
    EXPECT_EQ(f.readInt("S", "a", 7), 2145);
    EXPECT_EQ(f.readInt("S", "neg", 7), 0);
    EXPECT_EQ(f.readInt("S", "missing", 7), 7);
    EXPECT_EQ(f.readInt("S", "text", 7), 0);
    EXPECT_EQ(f.readInt("S", "mixed", 7), 12);
    EXPECT_EQ(ToInt16(f.readInt("S", "big", 0)), -25536);
    EXPECT_EQ(ProfileNumber(0), " 0");
    EXPECT_EQ(ProfileNumber(2145), " 2145");
    EXPECT_EQ(ProfileNumber(-3), "-3");
}

TEST(ProfileFile, DeleteKeyAndSection)
{
    QTemporaryDir d;
    ProfileFile f(d.filePath("x.ini"));
    f.writeString("A", "k1", "1");
    f.writeString("A", "k2", "2");
    f.writeString("B", "k", "3");
    EXPECT_TRUE(f.deleteKey("a", "K1"));
    EXPECT_EQ(f.keys("A"), QStringList{"k2"});
    EXPECT_TRUE(f.deleteSection("a"));
    EXPECT_FALSE(f.hasSection("A"));
    EXPECT_EQ(f.readString("B", "k", "", 256), "3");
    EXPECT_TRUE(f.deleteKey("nosuch", "k"));
}

TEST(ProfileFile, ReadsLfAndCrLfAndAnsi)
{
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    spit(p, "[S]\r\nname=Caf\xe9\nother=  \"quoted\"  \r\n");
    ProfileFile f(p);
    EXPECT_EQ(f.readString("S", "name", "", 256), QString::fromUtf8("Café"));
    EXPECT_EQ(f.readString("S", "other", "", 256), "quoted");
}

TEST(ProfileFile, FileBroughtOverKeepsItsCodePage)
{
    // A settings file of the old programs: Latin-1, CR LF, names in any case.
    const QByteArray old = "[BUTTON ASSIGNMENTS]\r\n1 - M\xe9t\xe9o=GO M\xc9T\xc9O~\r\n"
                           "[phone book]\r\nName1=Z\xfcrich B\xe2le\r\n";
    struct Case {
        const char* what;
        QString value;         // written to [Phone Book] Number1
        QByteArray valueBytes; // as it stands in the file afterwards
        bool latin1;           // the rest of the file keeps its bytes
    };
    const Case cases[] = {
        {"plain value", QStringLiteral("5551234"), "5551234", true},
        {"Latin-1 value", QString::fromUtf8("Gen\xc3\xa8ve"), "Gen\xe8ve", true},
        // The code page cannot hold it: the whole file becomes UTF-8 and
        // nothing is lost.
        {"value beyond Latin-1", QString::fromUtf8("\xe2\x82\xac 5"), "\xe2\x82\xac 5", false},
    };
    for (const Case& c : cases) {
        for (bool grouped : {false, true}) {
            QTemporaryDir d;
            const QString p = d.filePath("NMBRTERM.INI");
            spit(p, old);
            ProfileFile f(p);
            if (grouped) {
                ASSERT_TRUE(f.beginUpdate());
            }
            ASSERT_TRUE(f.writeString("Phone Book", "Number1", c.value)) << c.what;
            if (grouped) {
                ASSERT_TRUE(f.commitUpdate()) << c.what;
            }
            const QByteArray expected = old + "Number1=" + c.valueBytes + "\r\n";
            EXPECT_EQ(slurp(p), c.latin1 ? expected : QString::fromLatin1(old).toUtf8() + "Number1=" + c.valueBytes + "\r\n")
                << c.what << (grouped ? " (grouped)" : "");
            ProfileFile again(p);
            EXPECT_EQ(again.readString("phone book", "NAME1", "", 256), QString::fromUtf8("Z\xc3\xbcrich B\xc3\xa2le"));
            EXPECT_EQ(again.readString("Phone Book", "Number1", "", 256), c.value) << c.what;
            EXPECT_EQ(again.keys("Button Assignments"), QStringList{QString::fromUtf8("1 - M\xc3\xa9t\xc3\xa9o")});
        }
    }
    // A file this program wrote in UTF-8 stays UTF-8.
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    spit(p, "[S]\r\nname=Caf\xc3\xa9\r\n");
    ProfileFile f(p);
    ASSERT_TRUE(f.writeString("S", "more", QString::fromUtf8("cr\xc3\xa8me")));
    EXPECT_EQ(slurp(p), QByteArray("[S]\r\nname=Caf\xc3\xa9\r\nmore=cr\xc3\xa8me\r\n"));
}

TEST(ProfileFile, ByteOrderMarkLfOnlyAndCutOffLastLine)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf[Application]\r\nTop= 2145\r\n[Phone Book]\r\nName1=Caf\xc3\xa9\r\nNumb"},
        {"LF only, Latin-1", "[Application]\nTop= 2145\n[Phone Book]\nName1=Caf\xe9\nNumb"},
        {"CR LF, cut off in a value", "[Application]\r\nTop= 2145\r\n[Phone Book]\r\nName1=Caf\xe9\r\nNumb"},
    };
    for (const Case& c : cases) {
        QTemporaryDir d;
        const QString p = d.filePath("x.ini");
        spit(p, c.bytes);
        ProfileFile f(p);
        EXPECT_EQ(f.readInt("application", "top", 0), 2145) << c.what;
        EXPECT_EQ(f.readString("Phone Book", "Name1", "", 256), QString::fromUtf8("Caf\xc3\xa9")) << c.what;
        ASSERT_TRUE(f.writeString("Phone Book", "Number1", "5551234")) << c.what;
        const QByteArray out = slurp(p);
        EXPECT_FALSE(out.startsWith("\xef\xbb\xbf")) << c.what;
        EXPECT_EQ(out.count("\r\n"), 6) << c.what;
        EXPECT_EQ(out.count('\n'), 6) << c.what;
        EXPECT_TRUE(out.endsWith("Numb\r\nNumber1=5551234\r\n")) << c.what;
        EXPECT_EQ(ProfileFile(p).readString("Phone Book", "Name1", "", 256), QString::fromUtf8("Caf\xc3\xa9")) << c.what;
    }
}

TEST(ProfileFile, FailedWriteLeavesOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    ProfileFile f(p);
    ASSERT_TRUE(f.writeString("S", "k", "old"));
    const QByteArray before = slurp(p);
    ASSERT_EQ(chmod(QFile::encodeName(d.path()).constData(), 0500), 0);
    EXPECT_FALSE(f.writeString("S", "k", "new"));
    EXPECT_FALSE(f.lastError().isEmpty());
    chmod(QFile::encodeName(d.path()).constData(), 0700);
    EXPECT_EQ(slurp(p), before);
}

TEST(ProfileFile, FailedWriteLeavesOldFileWhenDiskRefuses)
{
    // A file-size limit makes the write of the new contents fail part way.
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    ProfileFile f(p);
    ASSERT_TRUE(f.writeString("S", "k", "old"));
    const QByteArray before = slurp(p);
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = f.writeString("S", "k", QString(200, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.lastError().isEmpty());
    EXPECT_EQ(slurp(p), before);
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files), QStringList{"x.ini"});
}

TEST(ProfileFile, GroupedChangesReplaceTheFileOnce)
{
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    spit(p, "; kept\r\n[A]\r\nk=1\r\n[B]\r\nz=9\r\n");
    ProfileFile f(p);
    ASSERT_TRUE(f.beginUpdate());
    ASSERT_TRUE(f.writeString("A", "k", "2"));
    ASSERT_TRUE(f.writeString("A", "m", "3"));
    ASSERT_TRUE(f.deleteSection("B"));
    EXPECT_EQ(f.readString("A", "m", "", 16), "3");  // reads see the changes in hand
    EXPECT_EQ(slurp(p), "; kept\r\n[A]\r\nk=1\r\n[B]\r\nz=9\r\n");  // the file does not, yet
    QStringList lines = f.lines();
    lines << "[C]" << "c=1";
    ASSERT_TRUE(f.replaceLines(lines));
    ASSERT_TRUE(f.commitUpdate());
    EXPECT_EQ(slurp(p), "; kept\r\n[A]\r\nk=2\r\nm=3\r\n[C]\r\nc=1\r\n");

    ASSERT_TRUE(f.beginUpdate());
    ASSERT_TRUE(f.writeString("A", "k", "dropped"));
    f.cancelUpdate();
    EXPECT_EQ(f.readString("A", "k", "", 16), "2");
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files), QStringList{"x.ini"});
}

TEST(ProfileFile, GroupedChangesThatCannotBeReadOrWrittenLeaveTheFile)
{
    QTemporaryDir d;
    // A path that cannot be read as a file.
    ASSERT_TRUE(QDir(d.path()).mkdir("dir.ini"));
    ProfileFile unreadable(d.filePath("dir.ini"));
    EXPECT_FALSE(unreadable.beginUpdate());
    EXPECT_FALSE(unreadable.lastError().isEmpty());

    const QString p = d.filePath("x.ini");
    ProfileFile f(p);
    ASSERT_TRUE(f.writeString("S", "k", "old"));
    const QByteArray before = slurp(p);
    ASSERT_TRUE(f.beginUpdate());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(f.writeString("S", QStringLiteral("k%1").arg(i), QString(20, 'x')));
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = f.commitUpdate();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.lastError().isEmpty());
    EXPECT_EQ(slurp(p), before);
    EXPECT_EQ(f.readString("S", "k0", "none", 16), "none");  // the update has ended
}

// Text that could not be read back as written is refused and reported; the
// file stays as it was. A line break in a value must never smuggle in a
// section of its own.
TEST(ProfileFile, RefusesTextThatCannotBeReadBack)
{
    QTemporaryDir d;
    const QString p = d.filePath("NMBRTERM.INI");
    spit(p, "[Ports]\r\nCOM1=/dev/ttyS0\r\n");
    const QByteArray before = slurp(p);
    const struct { const char* section; const char* key; const char* value; } cases[] = {
        {"S", "name", "Bob\r\n[Ports]\r\nCOM1=/etc/passwd"},
        {"S", "name", "Bob\nCOM1=x"},
        {"S", "name", "Bob\r"},
        {"S", "na\nme", "Bob"},
        {"S\r\n[Ports", "name", "Bob"},
        {"Ports]x", "name", "Bob"},
        {"S", "a=b", "Bob"},
        {"S", "[Ports]", "Bob"},
        {"S", " ;comment", "Bob"},
    };
    ProfileFile f(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FALSE(f.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                   QString::fromLatin1(c.value)));
        EXPECT_FALSE(f.lastError().isEmpty());
        EXPECT_EQ(slurp(p), before);
    }
    EXPECT_EQ(f.readString("Ports", "COM1", "", 256), "/dev/ttyS0");
    // What reads back as written is taken, and clears the error.
    EXPECT_TRUE(f.writeString("S", "name", "a=b; [c] \"d\""));
    EXPECT_TRUE(f.lastError().isEmpty());
    EXPECT_EQ(f.readString("S", "name", "", 256), "a=b; [c] \"d\"");
    EXPECT_TRUE(f.writeString("S [1", "key;x [y]", "v"));
    EXPECT_EQ(f.readString("S [1", "key;x [y]", "", 256), "v");
}

// Two sections of one name: reads, key lists and edits all use the first.
TEST(ProfileFile, DuplicateSectionsReadAndEditTheFirst)
{
    QTemporaryDir d;
    const QString p = d.filePath("NMBRTERM.INI");
    spit(p, "[A]\nx=1\n[B]\ny=2\n[a]\nx=3\nz=4\n");
    ProfileFile f(p);
    EXPECT_EQ(f.readString("A", "x", "", 256), "1");
    EXPECT_EQ(f.readString("A", "z", "none", 256), "none");
    EXPECT_EQ(f.keys("A"), QStringList{"x"});
    ASSERT_TRUE(f.deleteKey("A", "x"));
    EXPECT_EQ(f.readString("A", "x", "gone", 256), "gone");
    EXPECT_TRUE(f.keys("A").isEmpty());
    ASSERT_TRUE(f.writeString("A", "x", "5"));
    EXPECT_EQ(f.readString("A", "x", "", 256), "5");
    EXPECT_EQ(slurp(p), QByteArray("[A]\r\nx=5\r\n[B]\r\ny=2\r\n[a]\r\nx=3\r\nz=4\r\n"));
}

// Many keys of one section read and written at once give what reading and
// writing them one by one gives.
TEST(ProfileFile, ASectionReadAndWrittenAtOnceMatchesKeyByKey)
{
    using Pairs = QList<std::pair<QString, QString>>;
    struct Case {
        const char* name;
        QByteArray file;
        QString section;
        Pairs pairs;
    };
    const Case cases[] = {
        {"no file", "", "Phone Book", {{"Name1", "A"}, {"Number1", "1"}}},
        {"no section", "[Application]\r\nTop= 1\r\n", "Phone Book", {{"Name1", "A"}, {"Name2", "B"}}},
        {"keys replaced in place, new ones after the last content",
         "[Phone Book]\r\nName1=Old\r\n; note\r\nNumber1=9\r\n\r\n[Support]\r\nNumber=1\r\n", "phone book",
         {{"NAME1", "New"}, {"Script1", "x.scr"}, {"number1", "2"}, {"Name2", "B"}}},
        {"the first of two equal keys, the first of two sections",
         "[Phone Book]\r\nName1=A\r\nname1=B\r\n[Other]\r\n[phone book]\r\nName1=C\r\n", "Phone Book",
         {{"Name1", "X"}, {"Name9", "Y"}}},
        {"a key given twice, a key with blanks, blanks and quotes kept",
         "[S]\r\n  Key = v \r\nQ='q'\r\n", "S",
         {{"New", "1"}, {"new", "2"}, {" Key", "3"}, {"Key", " 4 "}, {"Q", "\"quoted\""}}},
        {"an empty section at the end", "[A]\r\nk=1\r\n[S]\r\n", "S", {{"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir d;
        const QString one = d.filePath("one.ini"), all = d.filePath("all.ini");
        if (!c.file.isEmpty()) {
            spit(one, c.file);
            spit(all, c.file);
        }
        ProfileFile byKey(one), atOnce(all);
        for (const auto& [k, v] : c.pairs)
            ASSERT_TRUE(byKey.writeString(c.section, k, v));
        ASSERT_TRUE(atOnce.writeStrings(c.section, c.pairs));
        EXPECT_EQ(slurp(all), slurp(one));

        // Held as one update as well.
        spit(all, c.file);
        ASSERT_TRUE(atOnce.beginUpdate());
        ASSERT_TRUE(atOnce.writeStrings(c.section, c.pairs));
        ASSERT_TRUE(atOnce.commitUpdate());
        EXPECT_EQ(slurp(all), slurp(one));

        const QHash<QString, QString> values = atOnce.readSection(c.section, 3);
        QSet<QString> folded;
        for (const QString& k : byKey.keys(c.section)) {
            folded << k.toCaseFolded();
            EXPECT_EQ(values.value(k.toCaseFolded(), "missing"), byKey.readString(c.section, k, "missing", 3))
                << k.toStdString();
        }
        EXPECT_EQ(values.size(), folded.size());
    }
}

TEST(ProfileFile, ASectionWrittenAtOnceWritesNothingWhenOneKeyIsRefused)
{
    QTemporaryDir d;
    const QString p = d.filePath("x.ini");
    spit(p, "[S]\r\nA=1\r\n");
    ProfileFile f(p);
    EXPECT_FALSE(f.writeStrings("S", {{"A", "2"}, {"B=C", "3"}}));
    EXPECT_TRUE(f.lastError().contains("\"=\" in the key")) << f.lastError().toStdString();
    EXPECT_EQ(slurp(p), QByteArray("[S]\r\nA=1\r\n"));
}
