// The modem dialog and the record editor, driven by control name: the make
// and model lists, OK with its port test and what it saves, the Utilities
// menu (edit, add, delete, pack) and the editor's in-place rewrite and
// append.
#include "COMMCTRL.h"
#include "MWMODEM1.h"
#include "MWModStr.h"
#include "MWModem.h"
#include "ModemDB.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "MouseDriver.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "support/ModemTestKit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace RodezOdaz;
using namespace ModemDB;

namespace {

class ModemDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        MWModem::Reset();
        PortTags.clear();
        PortModems.clear();
        CancelRequested = 0;
        comm.setTag(QStringLiteral("PortOne"));
        comm.setCommPort(2);
        ActiveComm = &comm;
    }
    void TearDown() override
    {
        MWModem::Reset();
        ActiveComm = nullptr;
        qunsetenv("STORMEYE_COM3");
    }
    void writeDb(const QList<ModemRecord>& recs) { WriteBytes(home.path("data/MODEMS.DAT"), BuildFile(recs)); }
    QByteArray dbBytes() const { return ReadBytes(home.path("data/MODEMS.DAT")); }
    QList<ModemRecord> dbRecords() const { return ParseFile(dbBytes()); }
    void configure(const QString& number)
    {
        ProfileFile(COMMCTRL::IniPath()).writeString("Modem_PortOne", "ModemNumber", number);
    }

    MWModem* dlg() { return MWModem::Instance(); }
    QListWidget* makes() { return dlg()->findChild<QListWidget*>("List1"); }
    QListWidget* models() { return dlg()->findChild<QListWidget*>("List2"); }
    QLineEdit* port() { return dlg()->findChild<QLineEdit*>("TbPort"); }
    void ok() { dlg()->findChild<QPushButton*>("BtnOkExit_0")->click(); }
    void menu(int index) { dlg()->findChild<QAction*>(QStringLiteral("MUtil_%1").arg(index))->trigger(); }
    static QStringList lines(QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text().trimmed();
        return out;
    }
    static QString current(QListWidget* list)
    {
        return list->currentItem() && list->currentItem()->isSelected() ? list->currentItem()->text().trimmed()
                                                                           : QString();
    }
    void choose(const QString& make, const QString& model)
    {
        const auto m = makes()->findItems(make, Qt::MatchExactly);
        ASSERT_EQ(m.size(), 1) << make.toStdString();
        makes()->setCurrentItem(m[0]);
        for (int i = 0; i < models()->count(); ++i)
            if (models()->item(i)->text().trimmed() == model) {
                models()->setCurrentRow(i);
                return;
            }
        FAIL() << "no model " << model.toStdString();
    }
    // Shows the dialog, runs 'act' in it and closes it with Cancel if it is still open.
    void inDialog(const std::function<void()>& act)
    {
        WhileModal(dlg(), [&] { dlg()->exec(); }, [&] {
            act();
            if (dlg()->isVisible())
                dlg()->findChild<QPushButton*>("BtnOkExit_1")->click();
        });
    }
    // Runs 'trigger' (which shows the editor) and 'edit' in the editor.
    void inEditor(const std::function<void()>& trigger, const std::function<void(MWModStr*)>& edit)
    {
        MWModStr* e = MWModStr::Instance();
        WhileModal(e, trigger, [&] { edit(e); });
    }
    static void box(MWModStr* e, const char* name, const QString& text)
    {
        e->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
    }

    TempHome home;
    BoxAnswers boxes;
    CommControl comm;
};

const QList<ModemRecord> Sample()
{
    QList<ModemRecord> recs = {Modem(1, "zoom", "z1"),  Modem(2, "Hayes", "h-b"),   Modem(5, "Hayes", "h-a"),
                               Modem(3, "ZOOM", "z2"),  Modem(9, "Acme", "gone"),   Modem(4, "Motorola", "m1"),
                               Modem(6, "Null Modem", "Null Modem", "")};
    recs[0].NextLink = 4;
    recs[4].Deleted = -1;
    return recs;
}

TEST_F(ModemDialog, ListsMakesOnceSortedAndSelectsTheConfiguredModem)
{
    writeDb(Sample());
    configure(" 2");
    inDialog([&] {
        EXPECT_EQ(lines(makes()), QStringList({"Hayes", "Motorola", "Null Modem", "zoom"}));
        EXPECT_EQ(current(makes()), "Hayes");
        EXPECT_EQ(lines(models()), QStringList({"h-a", "h-b"}));
        EXPECT_EQ(current(models()), "h-b");  // the configured one, though h-a sorts first
        EXPECT_EQ(port()->text(), " 2");
        EXPECT_EQ(MaxModemNumber, 6);  // the deleted record's 9 does not count
        makes()->setCurrentRow(3);
        EXPECT_EQ(lines(models()), QStringList({"z1", "z2"}));  // the linked ZOOM record too
        struct Case { const char* make; int pos; };
        for (const Case& c : {Case{"HAYES", 1}, Case{"motorola", 2}, Case{"Null Modem", 3}, Case{"Zoom", 4},
                              Case{"Acme", 0}, Case{"", 0}})
            EXPECT_EQ(dlg()->SearchModemList(QString::fromLatin1(c.make)), c.pos) << c.make;
    });
    EXPECT_TRUE(boxes.asked().isEmpty());
}

// A make clicked with the mouse lists its models as one chosen with the
// arrow keys does; a model clicked and OK clicked save it.
TEST_F(ModemDialog, MakesAndModelsChosenWithTheMouseAndTheKeys)
{
    writeDb(Sample());
    configure(" 2");
    inDialog([&] {
        ClickLine(makes(), "zoom");
        EXPECT_EQ(current(makes()), "zoom");
        EXPECT_EQ(lines(models()), QStringList({"z1", "z2"}));
        EXPECT_EQ(current(models()), "z1");

        KeyOn(makes(), Qt::Key_Up);
        EXPECT_EQ(current(makes()), "Null Modem");
        EXPECT_EQ(lines(models()), QStringList({"Null Modem"}));
        KeyOn(makes(), Qt::Key_Home);
        EXPECT_EQ(current(makes()), "Hayes");
        EXPECT_EQ(current(models()), "h-b");  // the configured one

        ClickLine(makes(), "Motorola");
        EXPECT_EQ(lines(models()), QStringList({"m1"}));
        ClickLine(makes(), "Hayes");
        ClickLine(models(), "h-a");
        EXPECT_EQ(current(models()), "h-a");
        KeyOn(models(), Qt::Key_Down);
        EXPECT_EQ(current(models()), "h-b");

        ClickLine(makes(), "Null Modem");
        ClickLine(models(), "Null Modem");
        QTest::mouseClick(dlg()->findChild<QPushButton*>("BtnOkExit_0"), Qt::LeftButton);
        EXPECT_FALSE(dlg()->isVisible());
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(dlg()->Tag(), "COM0: " + Fixed("Null Modem", 40));
    EXPECT_EQ(ProfileFile(COMMCTRL::IniPath()).readString("Modem_PortOne", "ModemNumber", "", 20), "6");
}

// A double click on a model is OK.
TEST_F(ModemDialog, ModelDoubleClickedIsOk)
{
    writeDb(Sample());
    inDialog([&] {
        ClickLine(makes(), "Null Modem");
        DoubleClickLine(models(), "Null Modem");
        EXPECT_FALSE(dlg()->isVisible());
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(dlg()->Tag(), "COM0: " + Fixed("Null Modem", 40));
}

TEST_F(ModemDialog, OneMakeAndNoConfigurationSelectsTheFirstLines)
{
    writeDb({Modem(1, "Solo", "s2"), Modem(2, "Solo", "s1")});
    inDialog([&] {
        EXPECT_EQ(dlg()->SearchModemList("SOLO"), 1);
        EXPECT_EQ(current(makes()), "Solo");
        EXPECT_EQ(current(models()), "s1");
    });
}

TEST_F(ModemDialog, MissingDatabaseShowsItsMessageAndEmptyLists)
{
    inDialog([&] {
        EXPECT_EQ(makes()->count(), 0);
        EXPECT_EQ(models()->count(), 0);
        ok();
        EXPECT_TRUE(dlg()->isVisible());
    });
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt, "Can not find MODEMS.DAT. Please copy it to where your .EXE file is.");
    EXPECT_EQ(boxes.asked()[1].prompt, "Invalid Modem in database");
}

TEST_F(ModemDialog, NullModemIsSavedWithoutPortOrCommand)
{
    writeDb(Sample());
    port()->clear();
    inDialog([&] {
        choose("Null Modem", "Null Modem");
        port()->clear();
        ok();
        EXPECT_FALSE(dlg()->isVisible());
    });
    EXPECT_EQ(dlg()->Tag(), "COM0: " + Fixed("Null Modem", 40));
    EXPECT_FALSE(comm.PortOpen());
    const ProfileFile ini(COMMCTRL::IniPath());
    EXPECT_EQ(ini.keys("Modem_PortOne"), QStringList({"ModemNumber", "ModemName", "HighestBaud", "InitString",
                                                      "Connect", "Attention", "Hangup", "Reset", "Answer", "Dial",
                                                      "Busy"}));
    auto key = [&](const char* k) { return ini.readString("Modem_PortOne", k, "?", 200); };
    EXPECT_EQ(key("ModemNumber"), "6");
    EXPECT_EQ(key("ModemName"), "Null Modem");
    EXPECT_EQ(key("HighestBaud"), "2400");
    EXPECT_EQ(key("InitString"), "AT^M");  // the record's field is blank
    EXPECT_EQ(key("Hangup"), "ATH^M");
    const ModemRecord& slot = PortModems[MWMODEM1::GetCommIndex(&comm) - 1];
    EXPECT_EQ(slot.ModemNumber, 6);
    EXPECT_EQ(slot.Model, Fixed("Null Modem", 40));
    EXPECT_EQ(slot.InitString.trimmed(), "");  // the record's own value, not the default
}

TEST_F(ModemDialog, OkRefusesWithoutChoiceOrUsablePort)
{
    writeDb(Sample());
    inDialog([&] {
        models()->setCurrentRow(-1);
        models()->clearSelection();
        ok();
        EXPECT_EQ(boxes.lastPrompt(), "Invalid Modem in database");
        choose("Hayes", "h-a");
        port()->setText(" 0");
        ok();
        EXPECT_EQ(boxes.lastPrompt(), "No Port Specified");
        port()->setText("17");
        ok();
        EXPECT_EQ(boxes.lastPrompt(), "COM17 is not available");
        EXPECT_TRUE(dlg()->isVisible());
        EXPECT_FALSE(comm.PortOpen());
    });
    EXPECT_TRUE(dlg()->Tag().isEmpty());
    EXPECT_EQ(CancelRequested, True16);  // Cancel closed it
    EXPECT_FALSE(ProfileFile(COMMCTRL::IniPath()).hasSection("Modem_PortOne"));
}

class ModemDialogOnModem : public ModemDialog {
protected:
    void start(const char* config)
    {
        ASSERT_TRUE(sim.start(QString::fromLatin1(config)));
        qputenv("STORMEYE_COM3", sim.device().toLocal8Bit());
    }
    QStringList commands() const
    {
        QStringList out;
        for (const QString& r : sim.reports())
            if (r.startsWith("CMD "))
                out << r.mid(4);
        return out;
    }
    void refused(const char* config, const char* init, const char* message, int sent);
    SimModem sim;
};

TEST_F(ModemDialogOnModem, OkSendsOnlyTheFirstCommandAndSaves)
{
    start("{}");
    QList<ModemRecord> recs = Sample();
    recs[2].InitString = "AT&F^MATX4^M";
    recs[2].HighestBaud = 2399;
    writeDb(recs);
    inDialog([&] {
        choose("Hayes", "h-a");
        port()->setText(" 3");
        ok();
        EXPECT_FALSE(dlg()->isVisible());
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(commands(), QStringList({"AT&F"}));
    EXPECT_EQ(dlg()->Tag(), "COM3: " + Fixed("h-a", 40));
    EXPECT_EQ(comm.CommPort(), 3);
    EXPECT_EQ(comm.Settings(), "300,N,8,1");  // below 2400: tested at 300
    EXPECT_FALSE(comm.PortOpen());
    const ProfileFile ini(COMMCTRL::IniPath());
    EXPECT_EQ(ini.readString("Modem_PortOne", "InitString", "", 200), "AT&F^MATX4^M");
    EXPECT_EQ(ini.readString("Modem_PortOne", "ModemNumber", "", 200), "5");
}

TEST_F(ModemDialogOnModem, OneTimeoutReplyIsRetried)
{
    start(R"({"command_results":["TIMEOUT"]})");
    writeDb(Sample());
    inDialog([&] {
        choose("Motorola", "m1");
        port()->setText("3");
        ok();
    });
    EXPECT_EQ(commands(), QStringList({"ATZ", "ATZ"}));
    EXPECT_EQ(dlg()->Tag(), "COM3: " + Fixed("m1", 40));
    EXPECT_EQ(comm.Settings(), "2400,N,8,1");
}

TEST_F(ModemDialogOnModem, BlankFieldsAreSavedWithTheirDefaultsAndNoCommand)
{
    start("{}");
    QList<ModemRecord> recs = Sample();
    recs.append(Modem(8, "Blank", "", ""));
    writeDb(recs);
    inDialog([&] {
        choose("Blank", "");
        port()->setText("3");
        ok();
        EXPECT_FALSE(dlg()->isVisible());
    });
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_EQ(comm.CommPort(), 3);  // set up for the test, then closed
    EXPECT_EQ(comm.Settings(), "2400,N,8,1");
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(dlg()->Tag(), "COM3: " + QString(40, ' '));
    const ProfileFile ini(COMMCTRL::IniPath());
    EXPECT_EQ(ini.readString("Modem_PortOne", "ModemName", "", 200), "Generic 2400 Baud Modem");
    EXPECT_EQ(ini.readString("Modem_PortOne", "InitString", "", 200), "AT^M");
}

TEST_F(ModemDialog, AModelAddedAfterADeletedOneOfTheSameNameIsTheChosenOne)
{
    QList<ModemRecord> recs = Sample();
    recs[5].Deleted = -1;                        // Motorola m1, number 4
    recs.append(Modem(12, "Motorola", "m1"));    // added later under the same name
    recs.append(Modem(13, "Null Modem", "m1"));  // the make is not compared
    writeDb(recs);
    inDialog([&] {
        choose("Motorola", "m1");
        inEditor([&] { menu(1); }, [&](MWModStr* e) {
            EXPECT_EQ(e->text("ModemNumber"), " 12");
            e->findChild<QPushButton*>("Command1_1")->click();
        });
    });
}

// A reply other than OK: its message, the caption back, the port closed,
// nothing saved, the window still open.
void ModemDialogOnModem::refused(const char* config, const char* init, const char* message, int sent)
{
    start(config);
    QList<ModemRecord> recs = Sample();
    recs[5].InitString = QString::fromLatin1(init);
    writeDb(recs);
    inDialog([&] {
        choose("Motorola", "m1");
        port()->setText("3");
        const QString caption = dlg()->windowTitle();
        ok();
        EXPECT_TRUE(dlg()->isVisible());
        EXPECT_EQ(dlg()->windowTitle(), caption);
        EXPECT_FALSE(comm.PortOpen());
    });
    EXPECT_EQ(boxes.lastPrompt(), QString::fromLatin1(message));
    EXPECT_EQ(commands().size(), sent);
    EXPECT_FALSE(ProfileFile(COMMCTRL::IniPath()).hasSection("Modem_PortOne"));
}

TEST_F(ModemDialogOnModem, ErrorTwiceIsTheWrongModem)
{
    refused(R"({"error_all":true})", "ATZ^M", "Error: You may have picked the wrong modem.", 2);
}

TEST_F(ModemDialogOnModem, NoCarrierShowsTheResultMessage)
{
    refused("{}", "ATA^M", "Command sent ok.", 1);
}

TEST_F(ModemDialog, DeleteMarksTheRecordAndEmptiesTheMake)
{
    writeDb(Sample());
    inDialog([&] {
        choose("Hayes", "h-b");
        const QByteArray before = dbBytes();
        menu(3);
        const QByteArray after = dbBytes();
        int changed = 0;
        for (int i = 0; i < after.size(); ++i)
            changed += after[i] != before[i];
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(dbRecords()[1].Deleted, -1);
        EXPECT_EQ(lines(models()), QStringList({"h-a"}));
        models()->setCurrentRow(0);
        menu(3);
        EXPECT_EQ(lines(makes()), QStringList({"Motorola", "Null Modem", "zoom"}));
        EXPECT_EQ(models()->count(), 0);
        EXPECT_TRUE(boxes.asked().isEmpty());
        menu(3);
        EXPECT_EQ(boxes.lastPrompt(), "Invalid Modem in database");
        // Packing drops both and reads the database again.
        const QByteArray beforePack = dbBytes();
        menu(5);
        EXPECT_EQ(dbRecords().size(), 4);
        EXPECT_EQ(lines(makes()), QStringList({"Motorola", "Null Modem", "zoom"}));
        EXPECT_EQ(ReadBytes(BackupPath()), beforePack);
    });
}

TEST_F(ModemDialog, AddLinksIntoTheMakeAndKeepsTheEditorsTexts)
{
    writeDb(Sample());
    inDialog([&] {
        inEditor([&] { menu(2); }, [&](MWModStr* e) {
            EXPECT_EQ(e->text("ModemNumber"), " 7");
            EXPECT_EQ(e->text("HighestBaud"), " 57600");
            EXPECT_EQ(e->text("Model"), " ");
            EXPECT_EQ(e->text("Init"), "AT^M");
            EXPECT_EQ(e->text("Attention"), "AT");
            EXPECT_EQ(e->text("Connect"), "CONNECT");
            box(e, "Vendor", "  hayes ");
            box(e, "Model", " " + QString(45, 'N'));
            box(e, "HighestBaud", "9600bps");
            box(e, "Answer", QString(31, 'A'));
            box(e, "Busy", "LINE BUSY");
            e->findChild<QPushButton*>("Command1_0")->click();
        });
        EXPECT_EQ(MWModStr::Instance()->Tag(), " ");
        QList<ModemRecord> recs = dbRecords();
        qint32 count = 0;
        ParseFile(dbBytes(), &count);
        ASSERT_EQ(recs.size(), 8);
        EXPECT_EQ(count, 8);
        EXPECT_EQ(recs[2].NextLink, 8);  // Hayes' last record
        EXPECT_EQ(recs[7].Vendor, Fixed("Hayes", 25));
        EXPECT_EQ(recs[7].Model, QString(40, 'N'));
        EXPECT_EQ(recs[7].HighestBaud, 9600);
        EXPECT_EQ(recs[7].Answer, QString(30, 'A'));
        EXPECT_EQ(recs[7].ModemNumber, 7);
        EXPECT_EQ(ModemCount, 8);
        EXPECT_EQ(MaxModemNumber, 7);
        makes()->setCurrentRow(0);
        EXPECT_EQ(lines(models()), QStringList({"h-a", "h-b", QString(40, 'N')}));

        // Cancel: nothing written, the texts of the last showing stay.
        const QByteArray before = dbBytes();
        inEditor([&] { menu(2); }, [&](MWModStr* e) {
            EXPECT_EQ(e->text("ModemNumber"), " 8");
            EXPECT_EQ(e->text("Busy"), "LINE BUSY");
            EXPECT_EQ(e->text("Vendor"), "  hayes ");
            e->findChild<QPushButton*>("Command1_1")->click();
        });
        EXPECT_TRUE(MWModStr::Instance()->Tag().isEmpty());
        EXPECT_EQ(dbBytes(), before);
        EXPECT_EQ(ModemCount, 8);
        EXPECT_EQ(ModemRecords.size(), 8);

        // A make that is not listed becomes a new make, unlinked.
        inEditor([&] { menu(2); }, [&](MWModStr* e) {
            box(e, "Vendor", " NewCo ");
            box(e, "Model", "n1");
            e->findChild<QPushButton*>("Command1_0")->click();
        });
        recs = dbRecords();
        ASSERT_EQ(recs.size(), 9);
        EXPECT_EQ(recs[8].Vendor, Fixed("NewCo", 25));
        EXPECT_EQ(recs[8].NextLink, 0);
        EXPECT_TRUE(lines(makes()).contains("NewCo"));
    });
}

TEST_F(ModemDialog, EditRewritesInPlaceAndNeverChangesTheMake)
{
    writeDb(Sample());
    inDialog([&] {
        choose("Motorola", "m1");
        const int size = dbBytes().size();
        inEditor([&] { menu(1); }, [&](MWModStr* e) {
            EXPECT_EQ(e->text("ModemNumber"), " 4");
            EXPECT_EQ(e->text("Vendor"), " Motorola");
            EXPECT_EQ(e->text("Model"), " m1");
            EXPECT_EQ(e->text("HighestBaud"), " 2400");
            EXPECT_EQ(e->text("Init"), "ATZ^M");
            box(e, "Vendor", "Other");
            box(e, "Model", "m1 renamed");
            box(e, "Init", " AT&F^M ");
            e->findChild<QPushButton*>("Command1_0")->click();
        });
        EXPECT_TRUE(MWModStr::Instance()->Tag().isEmpty());
        EXPECT_EQ(dbBytes().size(), size);
        const ModemRecord r = dbRecords()[5];
        EXPECT_EQ(r.Vendor, Fixed("Motorola", 25));
        EXPECT_EQ(r.Model, Fixed("m1 renamed", 40));
        EXPECT_EQ(r.InitString.trimmed(), "AT&F^M");
        EXPECT_EQ(lines(models()), QStringList({"m1"}));  // the list keeps its text until the make is chosen again
    });
}

// A make and model typed with Windows letters (the euro sign, the curly
// apostrophe) are stored as the Windows code page has them, and a file
// made on Windows shows its letters.
// Types a text key by key, letters beyond ASCII as keys that carry them.
void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

TEST_F(ModemDialog, WindowsLettersTypedAndReadBack)
{
    QList<ModemRecord> recs = Sample();
    QByteArray bytes = BuildFile(recs);
    // Motorola's model "m1" as a Windows program stored "m1\x99" (m1 and the trade mark sign).
    bytes[4 + 447 * 5 + 35 + 2] = '\x99';
    WriteBytes(home.path("data/MODEMS.DAT"), bytes);
    inDialog([&] {
        ClickLine(makes(), "Motorola");
        EXPECT_EQ(lines(models()), QStringList({QStringLiteral("m1\u2122")}));
        inEditor([&] { menu(2); }, [&](MWModStr* e) {
            auto* vendor = e->findChild<QLineEdit*>("Vendor");
            auto* model = e->findChild<QLineEdit*>("Model");
            vendor->selectAll();
            TypeText(vendor, QStringLiteral("Zoom\u2019s \u20ac"));
            model->selectAll();
            TypeText(model, QStringLiteral("V.92 \u20ac"));
            QPushButton* okButton = e->findChild<QPushButton*>("Command1_0");
            QTest::mouseClick(okButton, Qt::LeftButton, {}, okButton->rect().center());
        });
        EXPECT_EQ(MWModStr::Instance()->Tag(), " ");
        const QByteArray file = dbBytes();
        ASSERT_EQ(file.size(), 4 + 447 * 8);
        EXPECT_EQ(file.mid(4 + 447 * 7 + 10, 25), QByteArray("Zoom\x92s \x80") + QByteArray(17, ' '));
        EXPECT_EQ(file.mid(4 + 447 * 7 + 35, 40), QByteArray("V.92 \x80") + QByteArray(34, ' '));
        ClickLine(makes(), QStringLiteral("Zoom\u2019s \u20ac"));
        EXPECT_EQ(lines(models()), QStringList({QStringLiteral("V.92 \u20ac")}));
    });
}

}  // namespace
