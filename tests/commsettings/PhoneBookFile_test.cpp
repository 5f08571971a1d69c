// The phone book's section of the settings file: reading with the defaults
// of the control, writing, and rewriting it when an entry goes.
#include "support/PhoneBookKit.h"

#include "PhoneBookFile.h"
#include "comm/CommControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <sys/resource.h>

using namespace PhoneBookFile;

namespace {

class PhoneBookFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        comm.setCommPort(4);
        ASSERT_TRUE(comm.setSettings(QStringLiteral("2400,E,7,2")));
        comm.setEmulation(4);
        comm.setRows(30);
        comm.setHandshaking(2);
        comm.setDTREnable(true);
        comm.setRTSEnable(false);
        comm.setFontBold(true);
        comm.setEcho(1);
    }
    TempHome home;
    CommControl comm;
};

}  // namespace

TEST_F(PhoneBookFileTest, NoSectionOrAnEmptyFirstNameGivesNoEntries)
{
    ProfileFile file(IniFile());
    EXPECT_TRUE(Load(file, &comm).isEmpty());
    WriteAll(IniFile(), "[Phone Book]\r\nName1=\r\nName2=Second\r\n[Support]\r\nNumber=1-800-555-0199\r\n");
    EXPECT_TRUE(Load(file, &comm).isEmpty());

    const PhoneBookEntry e = BuiltInEntry(file, &comm);
    EXPECT_EQ(e.Name, "Zurozade Zarovar ADE");
    EXPECT_EQ(e.Number, "1-800-555-0199");
    EXPECT_TRUE(e.Script.isEmpty());
    EXPECT_EQ(e.Emulation, 2);
    EXPECT_EQ(e.Rows, 25);
    EXPECT_EQ(e.Columns, 80);
    EXPECT_EQ(e.ScrollRows, 409);
    EXPECT_EQ(e.FontName, "Terminal");
    EXPECT_EQ(e.FontBold, "False");
    EXPECT_EQ(e.FontItalic, "False");
    EXPECT_EQ(e.Backspace, 0);
    EXPECT_EQ(e.Echo, 0);
    // The port settings are the control's.
    EXPECT_EQ(e.CommPort, 4);
    EXPECT_EQ(e.Baud, "2400");
    EXPECT_EQ(e.Parity, "E");
    EXPECT_EQ(e.DataBits, "7");
    EXPECT_EQ(e.StopBits, "2");
    EXPECT_EQ(e.Handshaking, 2);
    EXPECT_EQ(e.DTREnable, -1);
    EXPECT_EQ(e.RTSEnable, 0);
}

TEST_F(PhoneBookFileTest, TheListEndsAtTheFirstMissingNameAndMissingKeysAreTheControls)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=Weather\r\nNumber1=5551234\r\nName3=Lost\r\n");
    ProfileFile file(IniFile());
    const QList<PhoneBookEntry> list = Load(file, &comm);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Name, "Weather");
    EXPECT_EQ(list[0].Number, "5551234");
    EXPECT_EQ(list[0].CommPort, 4);
    EXPECT_EQ(list[0].Baud, "2400");
    EXPECT_EQ(list[0].Emulation, 4);
    EXPECT_EQ(list[0].Rows, 30);
    EXPECT_EQ(list[0].FontBold, "True");
    EXPECT_EQ(list[0].Echo, -1);  // a flag of the entry is -1 or 0
}

TEST_F(PhoneBookFileTest, StoredTextsAreReadAsTheirFieldsTakeThem)
{
    struct Case {
        const char* key;
        const char* text;
        std::function<QString(const PhoneBookEntry&)> field;
        const char* expected;
    };
    auto n = [](auto v) { return QString::number(v); };
    const Case cases[] = {
        {"DTREnable1", "True", [&](const PhoneBookEntry& e) { return n(e.DTREnable); }, "-1"},
        {"DTREnable1", "1", [&](const PhoneBookEntry& e) { return n(e.DTREnable); }, "0"},
        {"RTSEnable1", "x-1", [&](const PhoneBookEntry& e) { return n(e.RTSEnable); }, "-1"},
        {"RTSEnable1", "true", [&](const PhoneBookEntry& e) { return n(e.RTSEnable); }, "0"},
        {"Echo1", "-1", [&](const PhoneBookEntry& e) { return n(e.Echo); }, "-1"},
        {"Echo1", "0", [&](const PhoneBookEntry& e) { return n(e.Echo); }, "0"},
        {"FontBold1", "True", [](const PhoneBookEntry& e) { return e.FontBold; }, "True"},
        {"FontItalic1", "-1", [](const PhoneBookEntry& e) { return e.FontItalic; }, "-1"},
        {"Backspace1", "1", [&](const PhoneBookEntry& e) { return n(e.Backspace); }, "1"},
        {"Baud1", "abc", [](const PhoneBookEntry& e) { return e.Baud; }, "0"},
        {"Baud1", " 9600 baud", [](const PhoneBookEntry& e) { return e.Baud; }, "9600"},
        {"StopBits1", "1.5", [](const PhoneBookEntry& e) { return e.StopBits; }, "1.5"},
        {"DataBits1", "8.0", [](const PhoneBookEntry& e) { return e.DataBits; }, "8"},
        {"DataBits1", "x", [](const PhoneBookEntry& e) { return e.DataBits; }, "0"},
        {"Parity1", "none", [](const PhoneBookEntry& e) { return e.Parity; }, "n"},
        {"HANDSHAKING1", "3", [&](const PhoneBookEntry& e) { return n(e.Handshaking); }, "3"},
        {"CommPort1", "2.5", [&](const PhoneBookEntry& e) { return n(e.CommPort); }, "2"},
        {"CommPort1", "3.5", [&](const PhoneBookEntry& e) { return n(e.CommPort); }, "4"},
        {"Rows1", "40000", [&](const PhoneBookEntry& e) { return n(e.Rows); }, "32767"},
        {"ForeColor1", "70000", [&](const PhoneBookEntry& e) { return n(e.ForeColor); }, "70000"},
        {"ScrollRows1", "-5", [&](const PhoneBookEntry& e) { return n(e.ScrollRows); }, "-5"},
        {"FontSize1", "9.75pt", [&](const PhoneBookEntry& e) { return n(e.FontSize); }, "9.75"},
        {"FontName1", "Courier New", [](const PhoneBookEntry& e) { return e.FontName; }, "Courier New"},
        {"CursorType1", "1", [&](const PhoneBookEntry& e) { return n(e.CursorType); }, "1"},
    };
    ProfileFile file(IniFile());
    for (const Case& k : cases) {
        WriteAll(IniFile(), QByteArray("[Phone Book]\r\nName1=A\r\n") + k.key + "=" + k.text + "\r\n");
        const QList<PhoneBookEntry> list = Load(file, &comm);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(k.field(list[0]), QString::fromLatin1(k.expected)) << k.key << "=" << k.text;
    }
}

TEST_F(PhoneBookFileTest, SavingWritesTheKeysInOrderAndReadsBack)
{
    WriteAll(IniFile(), "[Application]\r\nX=1\r\n");
    PhoneBookEntry a;
    TakeControlSettings(&comm, a);
    a.Name = "Weather";
    a.Number = "5551234";
    a.FontName = "Courier";
    a.FontSize = 9.75f;
    PhoneBookEntry b = a;
    b.Name = "Scripted";
    b.Number.clear();
    b.Script = "/data/login.scr";
    b.FontSize = 9;
    b.Echo = -1;
    b.ForeColor = 15;
    ProfileFile file(IniFile());
    ASSERT_TRUE(Save(file, {a, b}));

    const QStringList keys = file.keys(Section());
    ASSERT_EQ(keys.size(), 50);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(keys[i], KeyNames()[i] + "1");
        EXPECT_EQ(keys[25 + i], KeyNames()[i] + "2");
    }
    EXPECT_EQ(keys[8], "HandShaking1");
    EXPECT_EQ(file.readString(Section(), "FontSize1", "", 64), "9.75");
    EXPECT_EQ(file.readString(Section(), "FontSize2", "", 64), "9");
    EXPECT_EQ(file.readString(Section(), "DTREnable1", "", 64), "-1");
    EXPECT_EQ(file.readString(Section(), "RTSEnable1", "", 64), "0");
    EXPECT_EQ(file.readString(Section(), "CommPort1", "", 64), "4");
    EXPECT_EQ(file.readString("Application", "X", "", 64), "1");

    const QList<PhoneBookEntry> back = Load(file, &comm);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].Script, "/data/login.scr");
    EXPECT_EQ(back[1].Echo, -1);
    EXPECT_EQ(back[1].ForeColor, 15);
    EXPECT_EQ(back[0].FontSize, 9.75f);
    EXPECT_EQ(back[0].Parity, "E");

    // Texts with blanks around them or quotes at both ends read back as
    // they stand; a name of one blank does not end the list.
    PhoneBookEntry c = a;
    c.Name = " ";
    c.Number = "  555 1234 ";
    c.Script = "\"login.scr\"";
    c.FontName = "'Courier'";
    ASSERT_TRUE(Save(file, {c, b}));
    const QList<PhoneBookEntry> quoted = Load(file, &comm);
    ASSERT_EQ(quoted.size(), 2);
    EXPECT_EQ(quoted[0].Name, " ");
    EXPECT_EQ(quoted[0].Number, "  555 1234 ");
    EXPECT_EQ(quoted[0].Script, "\"login.scr\"");
    EXPECT_EQ(quoted[0].FontName, "'Courier'");
    EXPECT_EQ(quoted[1].Name, "Scripted");

    // Saving fewer entries leaves the keys of the higher numbers.
    ASSERT_TRUE(Save(file, {b}));
    EXPECT_EQ(file.readString(Section(), "Name1", "", 64), "Scripted");
    EXPECT_EQ(file.readString(Section(), "Name2", "", 64), "Scripted");
}

// A long phone book (each entry is 25 keys) is saved and read back in a
// moment: key by key, each key went through the whole section again, and
// 500 entries kept the program busy for minutes.
TEST_F(PhoneBookFileTest, ALongPhoneBookIsSavedAndReadInAMoment)
{
    WriteAll(IniFile(), "[Application]\r\nX=1\r\n[Support]\r\nNumber=1\r\n");
    QList<PhoneBookEntry> entries;
    for (int i = 1; i <= 500; ++i) {
        PhoneBookEntry e;
        TakeControlSettings(&comm, e);
        e.Name = QStringLiteral("Board %1").arg(i);
        e.Number = QStringLiteral("555%1").arg(i, 4, 10, QLatin1Char('0'));
        e.Rows = static_cast<std::int16_t>(i);
        entries << e;
    }
    ProfileFile file(IniFile());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Save(file, entries));
    entries[499].Number = QStringLiteral("5550000");
    ASSERT_TRUE(Save(file, entries));  // over the keys already there
    const QList<PhoneBookEntry> back = Load(file, &comm);
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(back.size(), 500);
    for (int i : {0, 1, 249, 499}) {
        EXPECT_EQ(back[i].Name, entries[i].Name);
        EXPECT_EQ(back[i].Number, entries[i].Number);
        EXPECT_EQ(back[i].Rows, entries[i].Rows);
        EXPECT_EQ(back[i].Parity, "E");
    }
    EXPECT_EQ(file.keys(Section()).size(), 500 * 25);
    EXPECT_EQ(file.readString("Support", "Number", "", 64), "1");
    // Far more than the work needs, even on a busy machine.
    EXPECT_LT(ms, 15000);
}

TEST_F(PhoneBookFileTest, RewritingDropsTheSectionFromItsHeaderToTheNextSection)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        // The section last: the file ends with the line before its header.
        {"[Application]\r\nA=1\r\n\r\n[Phone Book]\r\nName1=X\r\nName2=Y\r\n",
         "[Application]\r\nA=1\r\n\r\n"},
        // Other sections after it stay with all their keys.
        {"[Phone Book]\r\nName1=X\r\nNumber1=1\r\n[Port_PortOne]\r\nSettings=2400,N,8,1\r\n[Support]\r\nNumber=9\r\n",
         "[Port_PortOne]\r\nSettings=2400,N,8,1\r\n[Support]\r\nNumber=9\r\n"},
        // Only a line that is the header starts the stretch: a value that
        // holds the header's text is an ordinary line.
        {"[Application]\r\nTitle=[Phone Book] of mine\r\nB=2\r\n  [Phone Book]  \r\nName1=X\r\n  [Other]\r\nC=3\r\n",
         "[Application]\r\nTitle=[Phone Book] of mine\r\nB=2\r\n  [Other]\r\nC=3\r\n"},
    };
    ProfileFile file(IniFile());
    for (const Case& k : cases) {
        WriteAll(IniFile(), k.before);
        ASSERT_TRUE(Rewrite(file, {})) << k.before;
        EXPECT_EQ(ReadAll(IniFile()), QByteArray(k.after)) << k.before;
    }

    // The remaining entries are written anew, numbered from 1.
    WriteAll(IniFile(), "[Phone Book]\r\nName1=X\r\nName2=Y\r\nName3=Z\r\n[Other]\r\nC=3\r\n");
    PhoneBookEntry y;
    TakeControlSettings(&comm, y);
    y.Name = "Y";
    ASSERT_TRUE(Rewrite(file, {y}));
    EXPECT_EQ(file.readString(Section(), "Name1", "", 64), "Y");
    EXPECT_EQ(file.readString(Section(), "Name2", "none", 64), "none");
    EXPECT_EQ(file.keys(Section()).size(), 25);
    EXPECT_EQ(file.readString("Other", "C", "", 64), "3");
}

// The rewrite takes away what the reader reads as the section: its header
// in any letter case, with blanks inside the brackets or a comment after
// them, and every stretch of it, so that no deleted entry comes back.
TEST_F(PhoneBookFileTest, RewritingRemovesEveryStretchTheReaderCountsAsTheSection)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[phone book]\r\nName1=X\r\nName2=Y\r\n[Other]\r\nC=3\r\n", "[Other]\r\nC=3\r\n"},
        {"[ PHONE BOOK ] ; mine\r\nName1=X\r\nName2=Y\r\n[Other]\r\nC=3\r\n", "[Other]\r\nC=3\r\n"},
        {"[Phone Book]\r\nName1=X\r\n[Other]\r\nC=3\r\n[Phone Book]\r\nName2=Y\r\n[Last]\r\nD=4\r\n",
         "[Other]\r\nC=3\r\n[Last]\r\nD=4\r\n"},
        {"[Phone Book]\r\nName1=X\r\n[phone book]\r\nName2=Y\r\nName3=Z\r\n", ""},
    };
    ProfileFile file(IniFile());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        WriteAll(IniFile(), k.before);
        ASSERT_FALSE(Load(file, &comm).isEmpty());
        ASSERT_TRUE(Rewrite(file, {})) << file.lastError().toStdString();
        EXPECT_EQ(ReadAll(IniFile()), QByteArray(k.after));

        // One entry deleted of the two or three the file held: the other
        // entries never come back.
        WriteAll(IniFile(), k.before);
        PhoneBookEntry y;
        TakeControlSettings(&comm, y);
        y.Name = "Kept";
        ASSERT_TRUE(Rewrite(file, {y}));
        const QList<PhoneBookEntry> read = Load(file, &comm);
        EXPECT_EQ(read.size(), 1);
        EXPECT_EQ(read.value(0).Name, "Kept");
        EXPECT_EQ(file.readString(Section(), "Name2", "none", 64), "none");
        EXPECT_FALSE(ReadAll(IniFile()).contains("Name2=")) << ReadAll(IniFile()).toStdString();
    }
}

TEST_F(PhoneBookFileTest, ARewriteThatCannotBeWrittenLeavesTheFile)
{
    const QByteArray before = "[Phone Book]\r\nName1=X\r\nName2=Y\r\n[Other]\r\nC=3\r\n";
    WriteAll(IniFile(), before);
    PhoneBookEntry y;
    TakeControlSettings(&comm, y);
    y.Name = "Y";
    ProfileFile file(IniFile());
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = Rewrite(file, {y});
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(file.lastError().isEmpty());
    EXPECT_EQ(ReadAll(IniFile()), before);
    EXPECT_EQ(QDir(home.settings()).entryList(QDir::Files).size(), 1);
}
