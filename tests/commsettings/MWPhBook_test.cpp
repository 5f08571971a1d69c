// The phone book window and the entry editor, driven by control name:
// loading, adding, editing and deleting entries and the editor's checks.
#include "support/PhoneBookKit.h"

#include "MWPhBook.h"
#include "MWPhEdit.h"
#include "MWXfer.h"
#include "MouseDriver.h"
#include "PhoneBookFile.h"
#include "comm/CommControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <csignal>
#include <sys/resource.h>

using namespace RodezOdaz;

namespace {

QStringList Lines(QWidget* book)
{
    QStringList out;
    auto* list = Child<QListWidget>(book, "List1");
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QLineEdit* Box(QWidget* editor, int index)
{
    return Child<QLineEdit>(editor, QStringLiteral("Text1_%1").arg(index).toLatin1().constData());
}

// Fills the editor's boxes (name, number, script) and presses OK.
void FillAndAccept(QWidget* editor, const QString& name, const QString& number, const QString& script = QString())
{
    Box(editor, 0)->setText(name);
    Box(editor, 1)->setText(number);
    Box(editor, 2)->setText(script);
    Click(editor, "BtnOK_1");
}

class PhoneBookWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        comm.setCommPort(2);
        ASSERT_TRUE(comm.setSettings(QStringLiteral("2400,N,8,1")));
        comm.setEmulation(4);
        DialogOK = false;
        CurrentEntry = PhoneBookEntry();
    }
    void TearDown() override
    {
        // Unload a window a test left loaded.
        delete MWPhBook::Loaded();
    }
    // Opens the phone book, runs 'steps' on it, then closes it with Cancel
    // (unless the steps closed or hid it).
    void Open(const std::function<void(QWidget*)>& steps)
    {
        WhenModal("MWPhBook", [&](QWidget* w) {
            steps(w);
            if (w->isVisible())
                Click(w, "CmdCancel");
        });
        MWPhBook::MWPhoneBook(&comm);
    }
    ProfileFile file() const { return ProfileFile(IniFile()); }

    TempHome home;
    BoxAnswers boxes;
    CommControl comm;
};

}  // namespace

TEST_F(PhoneBookWindow, TextsOfTheTwoWindows)
{
    Open([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Phone Book");
        EXPECT_EQ(Child<QLabel>(w, "Label1")->text(), "Entries:");
        EXPECT_EQ(Child<QPushButton>(w, "CmdAddNew")->text(), "&Add New");
        EXPECT_EQ(Child<QPushButton>(w, "cmdEdit")->text(), "&Edit");
        EXPECT_EQ(Child<QPushButton>(w, "cmdDelete")->text(), "&Delete");
        EXPECT_EQ(Child<QPushButton>(w, "CmdDial")->text(), "D&ial");
        EXPECT_TRUE(Child<QPushButton>(w, "CmdDial")->isDefault());
        EXPECT_EQ(Child<QPushButton>(w, "CmdCancel")->text(), "&Cancel");
        EXPECT_EQ(w->focusWidget(), Child<QListWidget>(w, "List1"));
        WhenModal("MWPhEdit", [](QWidget* e) {
            EXPECT_EQ(e->windowTitle(), "Edit Phone Book");
            EXPECT_EQ(Child<QGroupBox>(e, "Frame1")->title(), "Current Settings");
            EXPECT_EQ(Child<QLabel>(e, "Label1_1")->text(), "&Name:");
            EXPECT_EQ(Child<QLabel>(e, "Label1_2")->text(), "Nu&mber:");
            EXPECT_EQ(Child<QLabel>(e, "Label1_8")->text(), "&Script File:");
            EXPECT_EQ(Child<QPushButton>(e, "Command1")->text(), "...");
            EXPECT_EQ(Child<QPushButton>(e, "cmdPortSettings")->text(), "&Port Settings");
            EXPECT_EQ(Child<QPushButton>(e, "cmdTermSettings")->text(), "&Terminal Settings");
            EXPECT_EQ(Child<QPushButton>(e, "BtnOK_1")->text(), "OK");
            EXPECT_TRUE(Child<QPushButton>(e, "BtnOK_1")->isDefault());
            EXPECT_EQ(Child<QPushButton>(e, "BtnOK_0")->text(), "&Cancel");
            Click(e, "BtnOK_0");
        });
        Click(w, "CmdAddNew");
    });
}

TEST_F(PhoneBookWindow, WithoutEntriesTheBuiltInEntryIsShownAndSavedWithTheFirstAddition)
{
    WriteAll(IniFile(), "[Support]\r\nNumber=1-800-555-0199\r\n");
    Open([&](QWidget* w) {
        EXPECT_EQ(Lines(w), QStringList{"Zurozade Zarovar ADE"});
        EXPECT_EQ(Child<QListWidget>(w, "List1")->currentRow(), 0);
        EXPECT_FALSE(file().hasSection("Phone Book"));

        WhenModal("MWPhEdit", [](QWidget* e) {
            // A new entry starts empty, with the control's settings.
            EXPECT_TRUE(Box(e, 0)->text().isEmpty());
            EXPECT_EQ(CurrentEntry.CommPort, 2);
            EXPECT_EQ(CurrentEntry.Baud, "2400");
            EXPECT_EQ(CurrentEntry.Emulation, 4);
            FillAndAccept(e, "Weather", "5551234");
        });
        Click(w, "CmdAddNew");
        EXPECT_EQ(Lines(w), (QStringList{"Zurozade Zarovar ADE", "Weather"}));
        EXPECT_EQ(Child<QListWidget>(w, "List1")->currentRow(), 1);
    });
    const ProfileFile f = file();
    EXPECT_EQ(f.readString("Phone Book", "Name1", "", 64), "Zurozade Zarovar ADE");
    EXPECT_EQ(f.readString("Phone Book", "Number1", "", 64), "1-800-555-0199");
    EXPECT_EQ(f.readString("Phone Book", "Emulation1", "", 64), "2");
    EXPECT_EQ(f.readString("Phone Book", "Name2", "", 64), "Weather");
    EXPECT_EQ(f.readString("Phone Book", "Number2", "", 64), "5551234");
    EXPECT_EQ(f.readString("Phone Book", "CommPort2", "", 64), "2");
    EXPECT_EQ(MWPhBook::Loaded(), nullptr);  // Cancel unloads
}

TEST_F(PhoneBookWindow, EditingChangesTheEntryAndCancelKeepsIt)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nName2=Two\r\nNumber2=222\r\nRows2=40\r\n");
    Open([&](QWidget* w) {
        auto* list = Child<QListWidget>(w, "List1");
        list->setCurrentRow(1);
        WhenModal("MWPhEdit", [](QWidget* e) {
            EXPECT_EQ(Box(e, 0)->text(), "Two");
            EXPECT_EQ(Box(e, 1)->text(), "222");
            Box(e, 0)->setText("Changed");
            Click(e, "BtnOK_0");
        });
        Click(w, "cmdEdit");
        EXPECT_EQ(Lines(w), (QStringList{"One", "Two"}));
        EXPECT_EQ(CurrentEntry.Name, "Changed");  // the editor's edits stay in the working entry

        // Esc and the close box cancel as well.
        WhenModal("MWPhEdit", [](QWidget* e) {
            Box(e, 0)->setText("By Esc");
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(e, &esc);
        });
        Click(w, "cmdEdit");
        WhenModal("MWPhEdit", [](QWidget* e) {
            Box(e, 0)->setText("By Close");
            e->close();
        });
        Click(w, "cmdEdit");
        EXPECT_EQ(Lines(w), (QStringList{"One", "Two"}));
        EXPECT_EQ(file().readString("Phone Book", "Name2", "", 64), "Two");
        EXPECT_EQ(file().readString("Phone Book", "Columns2", "none", 64), "none");  // nothing saved yet

        WhenModal("MWPhEdit", [](QWidget* e) {
            Box(e, 0)->setText("Second");
            Click(e, "BtnOK_1");
        });
        Click(w, "cmdEdit");
        EXPECT_EQ(Lines(w), (QStringList{"One", "Second"}));
    });
    EXPECT_EQ(file().readString("Phone Book", "Name2", "", 64), "Second");
    EXPECT_EQ(file().readString("Phone Book", "Number2", "", 64), "222");
    EXPECT_EQ(file().readString("Phone Book", "Rows2", "", 64), "40");
}

TEST_F(PhoneBookWindow, DeletingAsksThenRewritesTheSection)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nName2=Two\r\nNumber2=222\r\n"
                        "Name3=Three\r\nNumber3=333\r\n[Port_PortOne]\r\nSettings=2400,N,8,1\r\n");
    Open([&](QWidget* w) {
        auto* list = Child<QListWidget>(w, "List1");
        list->setCurrentRow(1);
        boxes.answer(MsgBox::IdNo);
        Click(w, "cmdDelete");
        EXPECT_EQ(boxes.lastPrompt(), "Delete Two?");
        EXPECT_EQ(boxes.asked().last().style, MsgBox::YesNo);
        EXPECT_EQ(Lines(w).size(), 3);

        boxes.answer(MsgBox::IdYes);
        Click(w, "cmdDelete");
        EXPECT_EQ(Lines(w), (QStringList{"One", "Three"}));
        EXPECT_EQ(list->currentRow(), 0);
        const ProfileFile f = file();
        EXPECT_EQ(f.readString("Phone Book", "Name2", "", 64), "Three");
        EXPECT_EQ(f.readString("Phone Book", "Number2", "", 64), "333");
        EXPECT_EQ(f.readString("Phone Book", "Name3", "none", 64), "none");
        EXPECT_EQ(f.readString("Port_PortOne", "Settings", "", 64), "2400,N,8,1");
    });
}

// Lines chosen with the mouse and the arrow keys are the ones that Edit and
// Delete, clicked with the mouse, act on.
TEST_F(PhoneBookWindow, EditAndDeleteActOnTheLineChosenWithTheMouseOrTheKeys)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nName2=Two\r\nNumber2=222\r\n"
                        "Name3=Three\r\nNumber3=333\r\n");
    Open([&](QWidget* w) {
        auto* list = Child<QListWidget>(w, "List1");
        ClickLine(list, "Three");
        WhenModal("MWPhEdit", [](QWidget* e) {
            EXPECT_EQ(Box(e, 0)->text(), "Three");
            Box(e, 0)->setText("Third");
            Click(e, "BtnOK_1");
        });
        QTest::mouseClick(Child<QPushButton>(w, "cmdEdit"), Qt::LeftButton);
        EXPECT_EQ(Lines(w), (QStringList{"One", "Two", "Third"}));

        KeyOn(list, Qt::Key_Up);
        WhenModal("MWPhEdit", [](QWidget* e) {
            EXPECT_EQ(Box(e, 0)->text(), "Two");
            Click(e, "BtnOK_0");
        });
        QTest::mouseClick(Child<QPushButton>(w, "cmdEdit"), Qt::LeftButton);

        ClickLine(list, "One");
        boxes.answer(MsgBox::IdYes);
        QTest::mouseClick(Child<QPushButton>(w, "cmdDelete"), Qt::LeftButton);
        EXPECT_EQ(boxes.lastPrompt(), "Delete One?");
        EXPECT_EQ(Lines(w), (QStringList{"Two", "Third"}));
    });
    EXPECT_EQ(file().readString("Phone Book", "Name1", "", 64), "Two");
    EXPECT_EQ(file().readString("Phone Book", "Name2", "", 64), "Third");
    EXPECT_EQ(file().readString("Phone Book", "Name3", "none", 64), "none");
}

TEST_F(PhoneBookWindow, DeletingTheOnlyEntryLeavesAnEmptyListAndNoSection)
{
    WriteAll(IniFile(), "[Application]\r\nA=1\r\n[Phone Book]\r\nName1=One\r\nNumber1=111\r\n");
    Open([&](QWidget* w) {
        boxes.answer(MsgBox::IdYes);
        Click(w, "cmdDelete");
        EXPECT_TRUE(Lines(w).isEmpty());
        EXPECT_FALSE(file().hasSection("Phone Book"));
        EXPECT_EQ(file().readString("Application", "A", "", 64), "1");

        // With no line selected Edit, Delete and Dial do nothing.
        const int asked = boxes.asked().size();
        Click(w, "cmdEdit");
        Click(w, "cmdDelete");
        Click(w, "CmdDial");
        EXPECT_EQ(boxes.asked().size(), asked);
        EXPECT_TRUE(w->isVisible());

        // An entry added now is the first and only one.
        WhenModal("MWPhEdit", [](QWidget* e) { FillAndAccept(e, "New", "999"); });
        Click(w, "CmdAddNew");
        EXPECT_EQ(Lines(w), QStringList{"New"});
    });
    EXPECT_EQ(file().readString("Phone Book", "Name1", "", 64), "New");
    EXPECT_EQ(file().readString("Phone Book", "Number1", "", 64), "999");

    // Deleted again, the next opening shows the built-in entry.
    Open([&](QWidget* w) {
        boxes.answer(MsgBox::IdYes);
        Click(w, "cmdDelete");
    });
    Open([&](QWidget* w) { EXPECT_EQ(Lines(w), QStringList{"Zurozade Zarovar ADE"}); });
}

TEST_F(PhoneBookWindow, ADeletionThatCannotBeWrittenSaysSoAndKeepsTheEntry)
{
    QByteArray before = "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nName2=Two\r\nNumber2=222\r\n";
    before += "[Other]\r\n" + QByteArray("Padding=") + QByteArray(200, 'x') + "\r\n";
    WriteAll(IniFile(), before);
    Open([&](QWidget* w) {
        boxes.answer(MsgBox::IdYes);
        signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Click(w, "cmdDelete");
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_EQ(boxes.asked().size(), 2);
        EXPECT_TRUE(boxes.lastPrompt().startsWith("The phone book could not be stored")) << boxes.lastPrompt().toStdString();
        EXPECT_EQ(Lines(w), (QStringList{"One", "Two"}));
    });
    EXPECT_EQ(ReadAll(IniFile()), before);
}

TEST_F(PhoneBookWindow, TheListIsReadAgainAfterCancel)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\n");
    Open([&](QWidget* w) { EXPECT_EQ(Lines(w), QStringList{"One"}); });
    WriteAll(IniFile(), "[Phone Book]\r\nName1=Other\r\n");
    Open([&](QWidget* w) { EXPECT_EQ(Lines(w), QStringList{"Other"}); });
    // The close box cancels too.
    WhenModal("MWPhBook", [](QWidget* w) { w->close(); });
    MWPhBook::MWPhoneBook(&comm);
    EXPECT_EQ(MWPhBook::Loaded(), nullptr);
}

TEST_F(PhoneBookWindow, TheEditorChecksNameThenNumberOrScript)
{
    struct Case {
        const char* name;
        const char* number;
        const char* script;
        const char* message;  // null: accepted
        const char* focus;
    };
    const Case cases[] = {
        {"Name", "", "", "You must enter a number for this system!", "Text1_1"},
        {"", "555", "a.scr", "You must enter a name for this system!", "Text1_0"},
        {"", "", "", "You must enter a name for this system!", "Text1_0"},
        {"Name", "555", "a.scr",
         "Script file must contain phone number. Either delete the number you have entered, or delete the script file "
         "name.",
         "Text1_1"},
        {" ", "555", "", nullptr, nullptr},
        {"Name", "", "a.scr", nullptr, nullptr},
    };
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\n");
    Open([&](QWidget* w) {
        for (const Case& k : cases) {
            WhenModal("MWPhEdit", [&](QWidget* e) {
                const int asked = boxes.asked().size();
                FillAndAccept(e, k.name, k.number, k.script);
                if (k.message) {
                    ASSERT_EQ(boxes.asked().size(), asked + 1) << k.message;
                    EXPECT_EQ(boxes.lastPrompt(), k.message);
                    EXPECT_EQ(boxes.asked().last().style, MsgBox::OKOnly);
                    EXPECT_TRUE(e->isVisible());
                    EXPECT_EQ(e->focusWidget(), Child<QWidget>(e, k.focus)) << k.message;
                    Click(e, "BtnOK_0");
                } else {
                    EXPECT_EQ(boxes.asked().size(), asked);
                }
            });
            Click(w, "cmdEdit");
            EXPECT_EQ(Lines(w).first(), k.message ? QString("One") : QString::fromLatin1(k.name)) << k.name;
            EXPECT_EQ(MWPhEdit::Loaded(), nullptr);  // unloaded after each edit
        }
    });
}

TEST_F(PhoneBookWindow, TheScriptFileIsChosenWithTheFileDialog)
{
    QList<MWXfer::FileRequest> asked;
    std::optional<QStringList> answer;
    MWXfer::SetFileResponder([&](const MWXfer::FileRequest& r) {
        asked << r;
        return answer;
    });
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\n");
    Open([&](QWidget* w) {
        WhenModal("MWPhEdit", [&](QWidget* e) {
            Click(e, "Command1");  // cancelled: nothing changes
            EXPECT_TRUE(Box(e, 2)->text().isEmpty());
            answer = QStringList{home.path("data/LOGIN.SCR")};
            Click(e, "Command1");
            EXPECT_EQ(Box(e, 2)->text(), home.path("data/LOGIN.SCR"));
            EXPECT_EQ(CurrentEntry.Script, home.path("data/LOGIN.SCR"));
            // The number is still there: the script message.
            Click(e, "BtnOK_1");
            EXPECT_TRUE(boxes.lastPrompt().startsWith("Script file must contain phone number."));
            Box(e, 1)->clear();
            Click(e, "BtnOK_1");
        });
        Click(w, "cmdEdit");
    });
    MWXfer::SetFileResponder({});
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, "Execute Script");
    EXPECT_EQ(asked[0].flags, 0);
    EXPECT_EQ(asked[0].defaultSuffix, "SCR");
    EXPECT_EQ(file().readString("Phone Book", "Script1", "", 512), home.path("data/LOGIN.SCR"));
    EXPECT_TRUE(file().readString("Phone Book", "Number1", "x", 64).isEmpty());
}

TEST_F(PhoneBookWindow, TheEditorServesOnlyThePhoneBook)
{
    EXPECT_FALSE(MWPhEdit::EditPhoneBook());
    EXPECT_EQ(boxes.lastPrompt(), "This routine should only be called from MWPhBook!");
    EXPECT_EQ(boxes.asked().last().style, MsgBox::OKOnly);
    EXPECT_EQ(MWPhEdit::Loaded(), nullptr);
}

TEST_F(PhoneBookWindow, ThePortAndTerminalButtonsEditTheEntrysSettings)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nCommPort1=3\r\nBaud1=9600\r\nParity1=E\r\n"
                        "DataBits1=7\r\nStopBits1=1\r\nHandShaking1=0\r\nEcho1=0\r\nRows1=25\r\n");
    Open([&](QWidget* w) {
        WhenModal("MWPhEdit", [&](QWidget* e) {
            WhenModal("MWPort", [](QWidget* p) {
                EXPECT_EQ(p->windowTitle(), "Phone Book Port Setup");
                EXPECT_EQ(Child<QComboBox>(p, "CmbComPort")->currentText(), "3");
                EXPECT_EQ(Child<QComboBox>(p, "CmbBaudRate")->currentText(), "9600");
                EXPECT_EQ(Child<QComboBox>(p, "CmbParity")->currentText(), "Even");
                EXPECT_EQ(Child<QComboBox>(p, "CmbDataBits")->currentText(), "7");
                Child<QComboBox>(p, "CmbBaudRate")->setCurrentIndex(2);  // 2400
                Child<QCheckBox>(p, "ChkHandshakingHardware")->setChecked(true);
                // Cancel there keeps what was picked.
                Click(p, "CmdCancel");
            });
            Click(e, "cmdPortSettings");
            EXPECT_EQ(CurrentEntry.Baud, "2400");
            EXPECT_EQ(CurrentEntry.Handshaking, 2);
            WhenModal("MWTerm", [](QWidget* t) {
                EXPECT_EQ(t->windowTitle(), " Terminal Settings");
                EXPECT_EQ(Child<QLineEdit>(t, "tbRowColScroll_0")->text(), "25");
                Child<QCheckBox>(t, "ChkEcho")->setChecked(true);
                Click(t, "cmdOK");
            });
            Click(e, "cmdTermSettings");
            EXPECT_EQ(CurrentEntry.Echo, -1);
            Click(e, "BtnOK_1");  // accepted although the port dialog was cancelled
        });
        Click(w, "cmdEdit");
    });
    const ProfileFile f = file();
    EXPECT_EQ(f.readString("Phone Book", "Baud1", "", 64), "2400");
    EXPECT_EQ(f.readString("Phone Book", "HandShaking1", "", 64), "2");
    EXPECT_EQ(f.readString("Phone Book", "RTSEnable1", "", 64), "-1");
    EXPECT_EQ(f.readString("Phone Book", "CommPort1", "", 64), "3");
    EXPECT_EQ(f.readString("Phone Book", "Echo1", "", 64), "-1");
    EXPECT_EQ(f.readString("Phone Book", "Rows1", "", 64), "25");
}

TEST_F(PhoneBookWindow, ARateTheBaudListLacksLeavesItsSelection)
{
    WriteAll(IniFile(), "[Phone Book]\r\nName1=One\r\nNumber1=111\r\nBaud1=600\r\n");
    Open([&](QWidget* w) {
        WhenModal("MWPhEdit", [&](QWidget* e) {
            WhenModal("MWPort", [](QWidget* p) {
                // A fresh dialog selects no rate, and none is chosen for 600.
                EXPECT_EQ(Child<QComboBox>(p, "CmbBaudRate")->currentIndex(), -1);
                Click(p, "cmdOK");
            });
            Click(e, "cmdPortSettings");
            EXPECT_EQ(CurrentEntry.Baud, "600");
            Click(e, "BtnOK_0");
        });
        Click(w, "cmdEdit");
    });
}
