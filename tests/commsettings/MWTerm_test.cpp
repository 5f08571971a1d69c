// The terminal dialog and the display settings stored per control.
#include "COMMCTRL.h"
#include "CommaLocale.h"
#include "MWTerm.h"
#include "MouseDriver.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "support/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace RodezOdaz;

namespace {

// The suffix is the tag that SetUp gives comm, so this section holds that control's settings. A
// second control with the same tag shares it, while one tagged PortTwo reads Terminal_PortTwo.
const QString kSection = QStringLiteral("Terminal_PortOne");

// The system's fixed-pitch font as a terminal names it.
QString FixedFamily()
{
    // The name is passed through a control and read back, so the tests compare against what a
    // control reports and not against what the font database calls the family.
    CommControl probe;
    probe.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    return probe.Font();
}

class MWTermTest : public ::testing::Test {
protected:
    // CurrentEntry, the two filter statics and LastResult live outside the fixture, so they would
    // otherwise carry values from one test into the next. A LastResult left at 402, for example,
    // would hide a load that never set it.
    void SetUp() override
    {
        comm.setTag(QStringLiteral("PortOne"));
        CurrentEntry = PhoneBookEntry();
        MWTerm::FilterShown = 0;
        MWTerm::LastFilterIndex = 0;
        LastResult = 0;
    }
    // A new ProfileFile is made on each call, so no test keeps one that was opened before the
    // dialog wrote its keys.
    ProfileFile ini() const { return ProfileFile(COMMCTRL::IniPath()); }
    QString key(const char* k) const { return ini().readString(kSection, QString::fromLatin1(k), "<none>", 100); }
    // Writes keys straight to the file, past the dialog, so it has to run before the load under
    // test. Numbers are given as the dialog writes them, with a blank in the place of the sign: "
    // 4" but "-1".
    void store(const QList<QPair<const char*, const char*>>& keys)
    {
        ProfileFile f(COMMCTRL::IniPath());
        for (const auto& [k, v] : keys)
            f.writeString(kSection, QString::fromLatin1(k), QString::fromLatin1(v));
    }
    // Returns the file's text unparsed, for checks on blanks that key() does not show. A file that
    // cannot be opened gives an empty string, which fails those checks.
    QString rawFile() const
    {
        QFile f(COMMCTRL::IniPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    // Index 0 is the box for rows, 1 for columns and 2 for scrollback rows.
    static QLineEdit* rowBox(QDialog* d, int i)
    {
        return Child<QLineEdit>(d, QStringLiteral("tbRowColScroll_%1").arg(i));
    }
    static QWidget* w(QDialog* d, const char* name) { return Child<QWidget>(d, QString::fromLatin1(name)); }

    // Declared first, so it is constructed before boxes and comm and destroyed after them. Tests
    // that expect no section count on starting without stored settings.
    TempHome home;
    BoxAnswers boxes;
    CommControl comm;
};

}  // namespace

TEST_F(MWTermTest, PaletteIsThePcTextModePalette)
{
    EXPECT_EQ(TerminalPalette(0), qRgb(0, 0, 0));
    EXPECT_EQ(TerminalPalette(1), qRgb(0, 0, 128));
    // Colours 6 and 14 show the pairing: adding 8 turns the half-bright yellow (128, 128, 0) into
    // the full one (255, 255, 0).
    EXPECT_EQ(TerminalPalette(6), qRgb(128, 128, 0));
    EXPECT_EQ(TerminalPalette(7), qRgb(192, 192, 192));
    // Of the two greys, the darker one has the higher number: 7 is 192 and 8 is 128.
    EXPECT_EQ(TerminalPalette(8), qRgb(128, 128, 128));
    EXPECT_EQ(TerminalPalette(14), qRgb(255, 255, 0));
    EXPECT_EQ(TerminalPalette(15), qRgb(255, 255, 255));
}

TEST_F(MWTermTest, WindowTextsListsAndPalettePanels)
{
    // Load builds the dialog without showing it or filling in any settings, so the test sees its
    // bare state and has to delete it at the end.
    MWTerm* t = MWTerm::Load();
    const QList<QPair<const char*, const char*>> frames = {{"FramEmulation", "E&mulation"}, {"FramRowCol", "Screen"},
        {"FramCursorType", "Cursor Type"}, {"FramColors", "Colors"}};
    for (const auto& [n, title] : frames)
        EXPECT_EQ(Child<QGroupBox>(t, n)->title(), title);
    const QList<QPair<const char*, const char*>> texts = {{"ChkEcho", "&Echo keypresses to terminal"},
        {"ChkBkspDest", "Backspace &Destructive"}, {"OptCursorType_0", "&Vertical Bar"}, {"OptCursorType_1", "Bloc&k"},
        {"CmdDropForeColor", "..."}, {"CmdDropBackColor", "..."}, {"Command1", "Select Fo&nt"}, {"cmdOK", "OK"},
        {"CmdCancel", "Cancel"}};
    for (const auto& [n, text] : texts)
        EXPECT_EQ(Child<QAbstractButton>(t, n)->text(), text);
    const QList<QPair<const char*, const char*>> labels = {{"lblRows", "&Rows:"}, {"lblColumns", "&Columns:"},
        {"lblScrollRows", "&Scrollback Rows:"}, {"lblFilter", "Screen F&ilter"}, {"Label1_0", "&Foreground"},
        {"Label1_1", "&Background"}};
    for (const auto& [n, text] : labels)
        EXPECT_EQ(Child<QLabel>(t, n)->text(), text);
    auto* emu = Child<QComboBox>(t, "cbEmulation");
    auto* filter = Child<QComboBox>(t, "cbScreenFilter");
    ASSERT_EQ(emu->count(), 4);
    // List positions lie one below the emulation numbers: ANSI-BBS at index 1 is emulation 2, and
    // VT-100 at index 3 is emulation 4.
    EXPECT_EQ(emu->itemText(1), "ANSI-BBS");
    EXPECT_EQ(emu->itemText(3), "VT-100");
    ASSERT_EQ(filter->count(), 3);
    EXPECT_EQ(filter->itemText(2), "Monochrome");
    // Nothing is selected until a control's or an entry's settings are filled in.
    EXPECT_EQ(emu->currentIndex(), -1);
    // isVisibleTo asks whether the panel would show if the dialog did. isVisible would be false
    // for all children of a dialog not yet shown, and would prove nothing.
    for (const char* p : {"PctForeColorSelect", "PctBackColorSelect"})
        EXPECT_FALSE(w(t, p)->isVisibleTo(t)) << p;
    // Square i of each panel shows colour i, in a 4 x 4 grid in reading order.
    for (int i = 0; i < 16; ++i) {
        auto* sq = Child<QLabel>(t, QStringLiteral("LblBackColor_%1").arg(i));
        EXPECT_EQ(sq->palette().color(QPalette::Window).rgb(), TerminalPalette(i));
        EXPECT_EQ(sq->x(), 3 + 24 * (i % 4));
        EXPECT_EQ(sq->y(), 3 + 24 * (i / 4));
        EXPECT_EQ(Child<QLabel>(t, QStringLiteral("LblForeColor_%1").arg(i))->palette().color(QPalette::Window).rgb(),
                  TerminalPalette(i));
    }
    delete t;
}

TEST_F(MWTermTest, FirstStartShowsTheDialogAndOkWritesAllKeys)
{
    comm.setFont(FixedFamily());
    // What to do in the dialog is queued before the call that opens it, because that call does not
    // return until the dialog is closed. The queued function therefore has to end by closing it.
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        // The title starts with the control's tag.
        EXPECT_EQ(d->windowTitle(), "PortOne Terminal Settings");
        EXPECT_EQ(Child<QComboBox>(d, "cbEmulation")->currentText(), "ANSI-BBS");
        EXPECT_EQ(rowBox(d, 0)->text(), "25");
        EXPECT_EQ(rowBox(d, 1)->text(), "80");
        EXPECT_EQ(rowBox(d, 2)->text(), "409");
        // Courier, System and Terminal are not on this system: the
        // terminal keeps the system's fixed-pitch font.
        EXPECT_TRUE(Child<QGroupBox>(d, "Frame1")->title().startsWith("Sample: " + FixedFamily() + " "));
        ClickButton(d, "cmdOK");
    });
    MWTerm::LoadTerminalSettings(&comm);
    EXPECT_TRUE(driver.done());
    const QStringList keys = {"Emulation", "Backspace", "Echo(Duplex)", "ForeColor", "BackColor", "ScreenFilter", "Rows",
                              "Columns", "ScrollRows", "FontName", "Fontsize", "FontBold", "FontItalic", "CursorType"};
    // Comparing the whole list fixes the order of the keys as well as their names, and fails on
    // any extra key.
    EXPECT_EQ(ini().keys(kSection), keys);
    EXPECT_EQ(key("Emulation"), "2");
    EXPECT_EQ(key("Rows"), "25");
    EXPECT_EQ(key("ScrollRows"), "409");
    EXPECT_EQ(key("FontName"), FixedFamily());
    EXPECT_EQ(key("FontBold"), "False");
    const QString raw = rawFile();
    // The blank after the equals sign is the place of the sign and has to stay in the file; key()
    // above reads the same value as "2".
    EXPECT_TRUE(raw.contains("Emulation= 2")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("Echo(Duplex)= 0")) << raw.toStdString();
    EXPECT_EQ(comm.Emulation(), 2);
    EXPECT_EQ(comm.Font(), FixedFamily());
}

TEST_F(MWTermTest, CancelAtFirstStartStoresNothing)
{
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) { ClickButton(d, "CmdCancel"); });
    MWTerm::LoadTerminalSettings(&comm);
    EXPECT_FALSE(ini().hasSection(kSection));
    // 2 is also what a control has before any settings reach it, so Cancel leaves it as it was.
    EXPECT_EQ(comm.Emulation(), 2);
}

TEST_F(MWTermTest, StoredSettingsAreApplied)
{
    // The values mix valid and odd ones: Rows is above the limit, Columns is zero, ScrollRows is
    // left out and FontItalic is in lower case. The checks below show what becomes of each.
    store({{"Emulation", " 4"}, {"Backspace", " 1"}, {"Echo(Duplex)", "-1"}, {"ForeColor", " 14"},
           {"BackColor", " 4"}, {"ScreenFilter", " 2"}, {"Rows", " 9000"}, {"Columns", " 0"},
           {"FontName", "DejaVu Sans Mono"}, {"Fontsize", " 10.5"}, {"FontBold", "True"}, {"FontItalic", "true"},
           {"CursorType", " 1"}});
    ModalDriver driver;
    MWTerm::LoadTerminalSettings(&comm);
    // A stored emulation other than zero is enough to skip the dialog, even with ScrollRows
    // missing.
    EXPECT_TRUE(driver.seen().isEmpty());
    EXPECT_EQ(comm.Emulation(), 4);
    EXPECT_EQ(comm.Backspace(), 1);
    EXPECT_NE(comm.Echo(), 0);
    EXPECT_EQ(comm.ForeColor(), 14);
    EXPECT_EQ(comm.BackColor(), 4);
    EXPECT_EQ(comm.ColorFilter(), 0);  // the stored filter is not read
    // 9000 is cut to the limit of 8192 rows.
    EXPECT_EQ(comm.Rows(), 8192);
    // A stored 0 is replaced by 80, the value the dialog offers at a first start.
    EXPECT_EQ(comm.Columns(), 80);
    EXPECT_EQ(comm.ScrollRows(), 409);  // missing
    EXPECT_EQ(comm.Font(), "DejaVu Sans Mono");
    EXPECT_DOUBLE_EQ(comm.FontSize(), 10.5);
    EXPECT_TRUE(comm.FontBold());
    EXPECT_FALSE(comm.FontItalic());  // only "True" and "-1" count
    EXPECT_EQ(comm.CursorType(), 1);
    // EchoReceived is kept outside the control and has to follow the stored echo, here -1.
    EXPECT_NE(EchoReceived, 0);
    // No key is stored for this one; loading sets it itself.
    EXPECT_EQ(comm.AutoScroll(), 4);
}

TEST_F(MWTermTest, FontTheSystemLacksIsPassedOver)
{
    store({{"Emulation", " 1"}, {"FontName", "Some Font Nobody Has Installed Here"}, {"Fontsize", " 9.75"}});
    MWTerm::LoadTerminalSettings(&comm);
    // Only the name is passed over. The size and the emulation stored beside it are still applied.
    EXPECT_EQ(comm.Font(), FixedFamily());
    EXPECT_DOUBLE_EQ(comm.FontSize(), 9.75);
    EXPECT_EQ(comm.Emulation(), 1);
}

// A German or French desktop writes decimal commas; the file keeps its
// point, and the size stored is the size read back.
TEST_F(MWTermTest, FontSizeReadsBackUnderADecimalComma)
{
    // The locale has to stay in force through the load, so the object lives to the end of the
    // test. A number reader that follows such a locale would stop at the point and turn 10.5 into
    // 10.
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why().toStdString();
    store({{"Emulation", " 1"}, {"FontName", "DejaVu Sans Mono"}, {"Fontsize", " 10.5"}});
    MWTerm::LoadTerminalSettings(&comm);
    EXPECT_DOUBLE_EQ(comm.FontSize(), 10.5);
}

TEST_F(MWTermTest, StoredEmulationZeroCountsAsNothingStored)
{
    store({{"Emulation", " 0"}, {"Rows", " 30"}});
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        // The stored 30 is ignored too: with emulation 0 the whole section counts as missing and
        // the dialog starts from its defaults.
        EXPECT_EQ(rowBox(d, 0)->text(), "25");
        ClickButton(d, "CmdCancel");
    });
    MWTerm::LoadTerminalSettings(&comm);
}

TEST_F(MWTermTest, ScreenTextComesBackWithOneLineEnd)
{
    store({{"Emulation", " 2"}});
    // The text ends in three line ends, two more than should be left after the load.
    comm.setDisp("first line\r\nsecond\r\n\r\n\r\n");
    MWTerm::LoadTerminalSettings(&comm);
    const QStringList rows = comm.Text().split("\r\n");
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0].trimmed(), "first line");
    EXPECT_EQ(rows[1].trimmed(), "second");
    // Two lines and a single line end put the cursor on row 3. Had all three line ends been kept,
    // it would be on row 5.
    EXPECT_EQ(comm.CursorRow(), 3);  // counted from 1
    EXPECT_EQ(comm.CursorColumn(), 1);
    CommControl empty;
    empty.setTag("PortTwo");
    // The second control has a section of its own. Without a stored emulation there, the load
    // would open the dialog.
    ProfileFile(COMMCTRL::IniPath()).writeString("Terminal_PortTwo", "Emulation", " 2");
    MWTerm::LoadTerminalSettings(&empty);
    // Even an empty screen gets the one line end, which moves the cursor from row 1 to row 2.
    EXPECT_EQ(empty.CursorRow(), 2);
}

TEST_F(MWTermTest, CarrierPresentChangesNothing)
{
    SimModem modem;
    ASSERT_TRUE(modem.start(R"({"numbers":{"5551234":{"connect":"CONNECT 2400"}}})"));
    if (!SimModem::lineShimLoaded())
        GTEST_SKIP() << "modem-line library not preloaded";
    comm.setDevicePath(modem.device());
    ASSERT_TRUE(comm.setPortOpen(true));
    comm.setOutput("ATDT5551234\r");
    // The carrier has to be up before the load, since its presence is what makes the load turn
    // back.
    ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 10000));
    // 30 differs from the default of 25, so the check below would notice either stored or default
    // settings being applied.
    comm.setRows(30);
    store({{"Emulation", " 4"}});
    MWTerm::LoadTerminalSettings(&comm);
    EXPECT_EQ(LastResult, 402);
    EXPECT_EQ(comm.Rows(), 30);
    // The stored 4 was not taken; 2 is what the control had from the start.
    EXPECT_EQ(comm.Emulation(), 2);
    comm.setPortOpen(false);
}

TEST_F(MWTermTest, UnreachableControl)
{
    // A null control is reported through LastResult and is not dereferenced.
    MWTerm::LoadTerminalSettings(nullptr);
    EXPECT_EQ(LastResult, -105);
}

TEST_F(MWTermTest, RowBoxesTakeDigitsAndCapRows)
{
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        // A box's value goes into CurrentEntry when the box loses the focus, so the test moves
        // from box to box to have each one taken.
        FocusOn(rowBox(d, 0));
        rowBox(d, 0)->selectAll();
        TypeText("9x0a00");
        EXPECT_EQ(rowBox(d, 0)->text(), "9000");  // letters never reach the box
        FocusOn(rowBox(d, 1));
        EXPECT_EQ(CurrentEntry.Rows, 8192);
        // A value that was cut is written back to its box with the leading blank of a formatted
        // number. One within bounds keeps the text as typed, as the columns box shows below.
        EXPECT_EQ(rowBox(d, 0)->text(), " 8192");
        rowBox(d, 1)->selectAll();
        TypeText("9000");
        FocusOn(rowBox(d, 2));
        EXPECT_EQ(CurrentEntry.Columns, 9000);  // no cap on columns here
        EXPECT_EQ(rowBox(d, 1)->text(), "9000");
        rowBox(d, 2)->selectAll();
        // 40000 is also above 32767, so it would not fit a signed 16-bit number before the limit
        // is applied.
        TypeText("40000");
        FocusOn(rowBox(d, 0));
        EXPECT_EQ(CurrentEntry.ScrollRows, 8192);
        EXPECT_EQ(rowBox(d, 2)->text(), " 8192");
        FocusOn(rowBox(d, 1));
        rowBox(d, 1)->selectAll();
        // The focus is still in this box when OK is clicked, so the 100 has to be taken without a
        // further move. It replaces the 9000 taken earlier.
        TypeText("100");
        ClickButton(d, "cmdOK");
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(comm.Rows(), 8192);
    EXPECT_EQ(comm.Columns(), 100);
    EXPECT_EQ(key("Rows"), "8192");
    EXPECT_EQ(key("Columns"), "100");
}

// The keys hold what the dialog holds, the terminal what it can show: 9000
// columns are stored as typed and shown as the terminal's widest screen,
// also when they are read back at the next start.
TEST_F(MWTermTest, StoredKeysAreTheDialogsValuesAndTheTerminalKeepsWhatItCanShow)
{
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        FocusOn(rowBox(d, 1));
        rowBox(d, 1)->selectAll();
        TypeText("9000");
        FocusOn(rowBox(d, 0));
        rowBox(d, 0)->selectAll();
        // With the whole text selected, one Backspace empties the box. An empty box counts as 0
        // and is stored as "0".
        PressKey(Qt::Key_Backspace);
        ClickButton(d, "cmdOK");
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(CurrentEntry.Columns, 9000);
    EXPECT_EQ(CurrentEntry.Rows, 0);
    EXPECT_EQ(key("Columns"), "9000");
    EXPECT_EQ(key("Rows"), "0");
    // The control holds its size within its own bounds: 9000 columns become 1024 and 0 rows become
    // 1. The entry and the file keep 9000 and 0.
    EXPECT_EQ(comm.Columns(), 1024);
    EXPECT_EQ(comm.Rows(), 1);

    CommControl next;
    // The same tag leads to the same section, so this control stands for the next start of the
    // program.
    next.setTag(QStringLiteral("PortOne"));
    MWTerm::LoadTerminalSettings(&next);
    EXPECT_TRUE(driver.seen().size() == 1) << "no dialog at the next start";
    EXPECT_EQ(next.Columns(), 1024);
    // Unlike a stored 0 for Columns, which turns into 80, a stored 0 for Rows is not replaced by
    // its default of 25.
    EXPECT_EQ(next.Rows(), 1);
}

TEST_F(MWTermTest, EmulationChosenThenEnterIsTaken)
{
    comm.setEmulation(1);
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        auto* emu = Child<QComboBox>(d, "cbEmulation");
        EXPECT_EQ(emu->currentText(), "TTY");
        FocusOn(emu);
        emu->setCurrentIndex(3);
        EXPECT_EQ(CurrentEntry.Emulation, 1);  // only leaving the list takes it
        // The list still has the focus when Enter accepts the dialog, so the choice has to be
        // taken on the way out: index 3 becomes emulation 4.
        PressKey(Qt::Key_Return, "\r");
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(CurrentEntry.Emulation, 4);
    EXPECT_EQ(comm.Emulation(), 4);
    EXPECT_EQ(key("Emulation"), "4");
}

// The emulation and the screen filter chosen in their lists with the mouse,
// then with the arrow keys; the emulation is taken when its list loses the
// focus, the filter at once.
TEST_F(MWTermTest, ListsChosenWithTheMouseAndTheKeys)
{
    comm.setEmulation(1);
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        auto* emu = Child<QComboBox>(d, "cbEmulation");
        auto* filter = Child<QComboBox>(d, "cbScreenFilter");
        auto* sample = Child<CommControl>(d, "CommSample");
        // Index 2 is VT-52, emulation 3. The entry stays at 1 until the click on the filter list
        // takes the focus away.
        ChooseWithMouse(emu, 2);
        EXPECT_EQ(emu->currentText(), "VT-52");
        EXPECT_EQ(CurrentEntry.Emulation, 1);
        ChooseWithMouse(filter, 2);
        EXPECT_EQ(CurrentEntry.Emulation, 3);  // the emulation list lost the focus
        EXPECT_EQ(CurrentEntry.ColorFilter, 2);
        EXPECT_EQ(sample->ColorFilter(), 2);

        FocusOn(emu);
        // Moves on from the choice made with the mouse, from index 2 to 3, which is emulation 4
        // once the list is left.
        KeyOn(emu, Qt::Key_Down);
        EXPECT_EQ(emu->currentText(), "VT-100");
        FocusOn(filter);
        EXPECT_EQ(CurrentEntry.Emulation, 4);
        KeyOn(filter, Qt::Key_Up);
        EXPECT_EQ(CurrentEntry.ColorFilter, 1);
        EXPECT_EQ(sample->ColorFilter(), 1);

        // Chosen with the mouse and OK clicked at once: OK takes the focus first.
        ChooseWithMouse(emu, 0);
        // Index 0 has to arrive as emulation 1, both in the control and in the file, though no
        // other field was visited in between.
        QTest::mouseClick(Child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(comm.Emulation(), 1);
    EXPECT_EQ(comm.ColorFilter(), 1);
    EXPECT_EQ(key("Emulation"), "1");
    EXPECT_EQ(key("ScreenFilter"), "1");
}

TEST_F(MWTermTest, PaletteEscapeAndColourChoice)
{
    comm.setBackColor(0);
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        QWidget* panel = w(d, "PctBackColorSelect");
        ClickButton(d, "CmdDropBackColor");
        EXPECT_TRUE(panel->isVisible());
        // With a palette open, Escape closes the palette and leaves the dialog up. It takes a
        // second Escape, with no palette open, to cancel the dialog.
        PressKey(Qt::Key_Escape);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(d->isVisible());
        ClickButton(d, "CmdDropBackColor");
        ClickWidget(w(d, "LblBackColor_1"));
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(CurrentEntry.BackColor, 1);
        EXPECT_EQ(w(d, "pbBackColor")->palette().color(QPalette::Window).rgb(), qRgb(0, 0, 128));
        // The sample follows the choice at once, while the control itself has to wait for OK.
        EXPECT_EQ(Child<CommControl>(d, "CommSample")->BackColor(), 1);
        // Opening one palette and moving the focus away closes it.
        ClickButton(d, "CmdDropForeColor");
        EXPECT_TRUE(w(d, "PctForeColorSelect")->isVisible());
        FocusOn(rowBox(d, 0));
        EXPECT_FALSE(w(d, "PctForeColorSelect")->isVisible());
        PressKey(Qt::Key_Escape);  // no palette open: Cancel
        EXPECT_FALSE(d->isVisible());
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_FALSE(DialogOK);
    // The control keeps its colour because settings reach it, and the file, on acceptance alone.
    EXPECT_EQ(comm.BackColor(), 0);
    EXPECT_EQ(CurrentEntry.BackColor, 1);  // what the user chose stays in the entry
    EXPECT_FALSE(ini().hasSection(kSection));
}

TEST_F(MWTermTest, SampleShowsTheTextAndTheBoxes)
{
    QFile fixture(SourceDir() + "/tests/commsettings/fixtures/terminal_sample.txt");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QStringList expected = QString::fromUtf8(fixture.readAll()).split('\n');
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        const QStringList rows = Child<CommControl>(d, "CommSample")->Text().split("\r\n");
        for (int i = 0; i < 12; ++i) {
            ASSERT_LT(i, rows.size());
            // Trimming leaves out blanks at the ends of a row. value(i) gives an empty string past
            // the end of the fixture, so a line missing there is compared as an empty row.
            EXPECT_EQ(rows[i].trimmed(), expected.value(i).trimmed()) << "row " << i;
        }
        ClickButton(d, "CmdCancel");
    });
    MWTerm::SetTerminalSettings(&comm);
}

TEST_F(MWTermTest, ChosenFontChangesTheSampleAndCaption)
{
    // Font and size are fixed first so that the caption to compare with is known.
    comm.setFont(FixedFamily());
    comm.setFontSize(9);
    QString captionAfterCancel, captionAfterChoice;
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        EXPECT_EQ(Child<QGroupBox>(d, "Frame1")->title(), "Sample: " + FixedFamily() + " 9pt");
        ClickButton(d, "Command1");
    });
    // The font dialog opens while the settings dialog is still running. The queued functions are
    // used in order, so the first font dialog is cancelled and the second accepted.
    driver.expect("CommonDialog1", [&](QDialog* f) {
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(14);
        qobject_cast<QFontDialog*>(f)->setCurrentFont(font);
        f->reject();  // a cancelled dialog keeps the font
        // The caption is read from the event loop, after the handler of the font button has had
        // its chance to deal with the result. The captured strings outlive the timer, because
        // SetTerminalSettings does not return before the settings dialog closes.
        QTimer::singleShot(0, [&] {
            captionAfterCancel = Child<QGroupBox>(MWTerm::Loaded(), "Frame1")->title();
            ClickButton(MWTerm::Loaded(), "Command1");
        });
    });
    driver.expect("CommonDialog1", [&](QDialog* f) {
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(12);
        font.setBold(true);
        qobject_cast<QFontDialog*>(f)->setCurrentFont(font);
        f->accept();
        QTimer::singleShot(0, [&] {
            captionAfterChoice = Child<QGroupBox>(MWTerm::Loaded(), "Frame1")->title();
            ClickButton(MWTerm::Loaded(), "cmdOK");
        });
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(captionAfterCancel, "Sample: " + FixedFamily() + " 9pt");
    // Styles are appended when set, so Bold appears and italic leaves no trace.
    EXPECT_EQ(captionAfterChoice, "Sample: DejaVu Sans Mono 12pt Bold");
    EXPECT_EQ(CurrentEntry.FontName, "DejaVu Sans Mono");
    EXPECT_FLOAT_EQ(CurrentEntry.FontSize, 12.0f);
    EXPECT_EQ(CurrentEntry.FontBold, "True");
    EXPECT_EQ(CurrentEntry.FontItalic, "False");
    EXPECT_EQ(comm.Font(), "DejaVu Sans Mono");
    EXPECT_TRUE(comm.FontBold());
    // A whole size is written without decimals.
    EXPECT_EQ(key("Fontsize"), "12");
    EXPECT_EQ(key("FontBold"), "True");
}

TEST_F(MWTermTest, FontDialogAcceptedAsItOpensKeepsTheStyle)
{
    // DejaVu Sans Mono calls its plain style "Book" and lists "Oblique"
    // first: OK in the font dialog without a choice must not change the font.
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "no DejaVu Sans Mono";
    struct Case {
        bool bold, italic;
    };
    // All four styles are tried, since a dialog that fell back to the first listed style would
    // still pass for the case that happens to match it.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "bold " << c.bold << " italic " << c.italic);
        comm.setFont(QStringLiteral("DejaVu Sans Mono"));
        comm.setFontSize(10);
        comm.setFontBold(c.bold);
        comm.setFontItalic(c.italic);
        // A driver for each round keeps done() tied to the dialogs of that round.
        ModalDriver driver;
        driver.expect("MWTerm", [&](QDialog* d) { ClickButton(d, "Command1"); });
        driver.expect("CommonDialog1", [&](QDialog* f) {
            // The button is looked up among the dialog's child widgets, which works with Qt's own
            // font dialog; a platform dialog would have none to find.
            auto* buttons = f->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(buttons);
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            // Clicking OK in the settings dialog waits for the event loop, so that the accepted
            // font is taken over first. The dialog is fetched through Loaded() when the timer
            // fires, and nothing needs to be captured.
            QTimer::singleShot(0, [] { ClickButton(MWTerm::Loaded(), "cmdOK"); });
        });
        MWTerm::SetTerminalSettings(&comm);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(CurrentEntry.FontName, "DejaVu Sans Mono");
        EXPECT_FLOAT_EQ(CurrentEntry.FontSize, 10.0f);
        EXPECT_EQ(CurrentEntry.FontBold, c.bold ? "True" : "False");
        EXPECT_EQ(CurrentEntry.FontItalic, c.italic ? "True" : "False");
        EXPECT_EQ(comm.FontItalic(), c.italic);
        EXPECT_EQ(comm.FontBold(), c.bold);
    }
}

TEST_F(MWTermTest, ScreenFilterListRemembersTheLastChoice)
{
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        auto* filter = Child<QComboBox>(d, "cbScreenFilter");
        EXPECT_EQ(filter->currentIndex(), 0);
        // Opening the dialog moves this from the 0 of SetUp to -1, though the user has not chosen
        // a filter yet.
        EXPECT_EQ(MWTerm::FilterShown, -1);
        filter->setCurrentIndex(2);
        EXPECT_EQ(Child<CommControl>(d, "CommSample")->ColorFilter(), 2);
        ClickButton(d, "cmdOK");
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(comm.ColorFilter(), 2);
    // The static outlives the dialog and carries the position to the next opening.
    EXPECT_EQ(MWTerm::LastFilterIndex, 2);
    // Opened again on the same setting: the list shows it, the sample keeps
    // its own filter until another one is chosen.
    driver.expect("MWTerm", [&](QDialog* d) {
        EXPECT_EQ(Child<QComboBox>(d, "cbScreenFilter")->currentText(), "Monochrome");
        EXPECT_EQ(Child<CommControl>(d, "CommSample")->ColorFilter(), 0);
        Child<QComboBox>(d, "cbScreenFilter")->setCurrentIndex(1);
        // A choice that differs from the remembered one reaches the sample at once.
        EXPECT_EQ(Child<CommControl>(d, "CommSample")->ColorFilter(), 1);
        d->close();  // the close box counts as acceptance
    });
    MWTerm::SetTerminalSettings(&comm);
    // Closing the window gives the same result as OK, whereas the Cancel button and Escape leave
    // DialogOK false.
    EXPECT_TRUE(DialogOK);
    EXPECT_EQ(comm.ColorFilter(), 1);
    EXPECT_EQ(key("ScreenFilter"), "1");
}

TEST_F(MWTermTest, CheckBoxesAndCursorWriteTheEntry)
{
    comm.setEcho(0);
    comm.setBackspace(0);
    comm.setCursorType(0);
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        auto* bksp = Child<QCheckBox>(d, "ChkBkspDest");
        // This box runs opposite to the setting: Backspace 0 shows as checked, and clearing the
        // box stores 1.
        EXPECT_TRUE(bksp->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(d, "ChkEcho")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(d, "OptCursorType_0")->isChecked());
        Child<QCheckBox>(d, "ChkEcho")->click();
        bksp->click();
        Child<QRadioButton>(d, "OptCursorType_1")->click();
        // A checked echo box is -1, not 1, in the entry and in the file.
        EXPECT_EQ(CurrentEntry.Echo, -1);
        EXPECT_EQ(CurrentEntry.Backspace, 1);
        EXPECT_EQ(CurrentEntry.CursorType, 1);
        ClickButton(d, "cmdOK");
    });
    MWTerm::SetTerminalSettings(&comm);
    EXPECT_EQ(key("Echo(Duplex)"), "-1");
    EXPECT_EQ(key("Backspace"), "1");
    EXPECT_EQ(key("CursorType"), "1");
    EXPECT_EQ(comm.CursorType(), 1);
}

TEST_F(MWTermTest, EntryEditorFillsFromTheEntry)
{
    CurrentEntry.Emulation = 3;
    CurrentEntry.Backspace = 1;
    CurrentEntry.Echo = -1;
    CurrentEntry.ForeColor = 14;
    CurrentEntry.BackColor = 1;
    CurrentEntry.ColorFilter = 1;
    CurrentEntry.Rows = 24;
    CurrentEntry.Columns = 132;
    CurrentEntry.ScrollRows = 500;
    CurrentEntry.FontName = "DejaVu Sans Mono";
    CurrentEntry.FontSize = 11;
    // "-1" counts as set just as "True" does, which is why the caption below ends in Bold.
    CurrentEntry.FontBold = "-1";
    CurrentEntry.FontItalic = "False";
    CurrentEntry.CursorType = 1;
    ModalDriver driver;
    driver.expect("MWTerm", [&](QDialog* d) {
        // No control is involved here, so the place of the tag is empty and the title starts with
        // the blank that follows it.
        EXPECT_EQ(d->windowTitle(), " Terminal Settings");
        EXPECT_EQ(Child<QComboBox>(d, "cbEmulation")->currentText(), "VT-52");
        EXPECT_FALSE(Child<QCheckBox>(d, "ChkBkspDest")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(d, "ChkEcho")->isChecked());
        EXPECT_EQ(w(d, "pbForeColor")->palette().color(QPalette::Window).rgb(), TerminalPalette(14));
        EXPECT_EQ(rowBox(d, 1)->text(), "132");
        EXPECT_TRUE(Child<QRadioButton>(d, "OptCursorType_1")->isChecked());
        EXPECT_EQ(Child<QGroupBox>(d, "Frame1")->title(), "Sample: DejaVu Sans Mono 11pt Bold");
        ClickButton(d, "CmdCancel");
    });
    MWTerm::EditEntryTerminalSettings();
    // Filling the filter list from the entry must not write some other position back into it.
    EXPECT_EQ(CurrentEntry.ColorFilter, 1);
    // The values come from CurrentEntry alone, and no section for a control appears in the file.
    EXPECT_FALSE(ini().hasSection(kSection));
}
