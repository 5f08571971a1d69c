// The port dialog and the port settings stored per control.
#include "COMMCTRL.h"
#include "MWPort.h"
#include "MouseDriver.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "support/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace RodezOdaz;

namespace {

const QString kSection = QStringLiteral("Port_PortOne");

class MWPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        comm.setTag(QStringLiteral("PortOne"));
        MsgBox::SetAppTitle(QStringLiteral("COMMDESK"));
        CurrentEntry = PhoneBookEntry();
        FirstPortSetup = 0;
        Recording = 0;
        RecordedSteps.clear();
        MWPort::ClearEndRequested();
        MWPort::SetEndHandler([this] { ++ended; });
    }
    void TearDown() override
    {
        comm.setPortOpen(false);
        MWPort::SetEndHandler({});
        for (int i = 1; i <= 16; ++i)
            qunsetenv(QStringLiteral("STORMEYE_COM%1").arg(i).toLatin1().constData());
    }
    // Maps a port number to the simulated modem's device.
    void portOnModem(int port)
    {
        if (!modem.device().isEmpty() || modem.start())
            qputenv(QStringLiteral("STORMEYE_COM%1").arg(port).toLatin1().constData(), modem.device().toLatin1());
        ASSERT_FALSE(modem.device().isEmpty());
    }
    ProfileFile ini() const { return ProfileFile(COMMCTRL::IniPath()); }
    QString key(const char* k) const { return ini().readString(kSection, QString::fromLatin1(k), "<none>", 100); }
    void store(const QList<QPair<const char*, const char*>>& keys)
    {
        ProfileFile f(COMMCTRL::IniPath());
        for (const auto& [k, v] : keys)
            f.writeString(kSection, QString::fromLatin1(k), QString::fromLatin1(v));
    }
    static QComboBox* list(QDialog* d, const char* name) { return Child<QComboBox>(d, QString::fromLatin1(name)); }
    static QCheckBox* box(QDialog* d, const char* name) { return Child<QCheckBox>(d, QString::fromLatin1(name)); }

    TempHome home;
    BoxAnswers boxes;
    SimModem modem;
    CommControl comm;
    int ended = 0;
};

}  // namespace

TEST_F(MWPortTest, WindowTextsAndLists)
{
    MWPort* w = MWPort::Load();
    EXPECT_EQ(w->windowTitle(), "Communication Settings");
    EXPECT_EQ(Child<QGroupBox>(w, "FramSettings")->title(), "Port Settings");
    EXPECT_EQ(Child<QGroupBox>(w, "FramFlowControl")->title(), "Flow Control");
    const QList<QPair<const char*, const char*>> labels = {{"LblComPort", "&Com Port:"}, {"LblBaudRate", "&Baud rate:"},
        {"LblDataBits", "&Data bits:"}, {"LblParity", "&Parity:"}, {"LblStopBits", "&Stop bits:"}};
    for (const auto& [n, t] : labels)
        EXPECT_EQ(Child<QLabel>(w, n)->text(), t);
    const QList<QPair<const char*, const char*>> checks = {{"ChkHandshakingSoftware", "Software (&XON/XOFF)"},
        {"ChkHandshakingHardware", "&Hardware (RTS/CTS)"}, {"ChkDTREnable", "Set D&TR line high"},
        {"ChkRTSEnable", "Set &RTS line high"}};
    for (const auto& [n, t] : checks)
        EXPECT_EQ(box(w, n)->text(), t);
    auto items = [&](const char* n) {
        QStringList l;
        for (int i = 0; i < list(w, n)->count(); ++i)
            l << list(w, n)->itemText(i);
        return l.join(',');
    };
    EXPECT_EQ(items("CmbComPort"), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    EXPECT_EQ(items("CmbBaudRate"), "300,1200,2400,4800,9600,19200,38400,57600,115200,230400");
    EXPECT_EQ(items("CmbDataBits"), "5,6,7,8");
    EXPECT_EQ(items("CmbParity"), "Even,Odd,None,Mark,Space");
    EXPECT_EQ(items("CmbStopBits"), "1,1.5,2");
    for (const char* n : {"CmbComPort", "CmbBaudRate", "CmbDataBits", "CmbParity", "CmbStopBits"})
        EXPECT_EQ(list(w, n)->currentIndex(), -1) << n;
    EXPECT_TRUE(Child<QPushButton>(w, "cmdOK")->isDefault());
    delete w;
    EXPECT_EQ(MWPort::Loaded(), nullptr);
}

TEST_F(MWPortTest, CompleteSectionIsAppliedWithoutTheDialog)
{
    store({{"Settings", " 9600,E,7,2 "}, {"DTREnable", "True"}, {"RTSEnable", "true"}, {"Handshaking", " 1"},
           {"Comm Port", " 4"}});
    comm.setRTSEnable(true);
    ModalDriver driver;
    MWPort::LoadPortSettings(&comm);
    EXPECT_TRUE(driver.seen().isEmpty());
    EXPECT_EQ(comm.CommPort(), 4);
    EXPECT_EQ(comm.Settings(), "9600,E,7,2");
    EXPECT_TRUE(comm.DTREnable());
    EXPECT_FALSE(comm.RTSEnable());  // only "True" and "-1" count as on
    EXPECT_EQ(comm.Handshaking(), 1);
    EXPECT_EQ(BusyCode, 0);
}

TEST_F(MWPortTest, MissingSettingsRunsTheFirstSetupAndOkStoresAllKeys)
{
    portOnModem(5);
    store({{"Comm Port", " 5"}});
    comm.setSettings("1200,N,8,1");
    comm.setDTREnable(false);
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "PortOne Setup");
        EXPECT_EQ(FirstPortSetup, -1);
        EXPECT_EQ(list(d, "CmbComPort")->currentText(), "5");  // applied before the dialog
        EXPECT_EQ(list(d, "CmbBaudRate")->currentText(), "1200");
        list(d, "CmbBaudRate")->setCurrentIndex(2);
        ClickButton(d, "cmdOK");
    });
    MWPort::LoadPortSettings(&comm);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(FirstPortSetup, 0);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.Settings(), "2400,N,8,1");
    EXPECT_EQ(ini().keys(kSection), QStringList({"Comm Port", "Settings", "DTREnable", "RTSEnable", "Handshaking"}));
    EXPECT_EQ(key("Settings"), "2400,N,8,1");
    EXPECT_EQ(key("DTREnable"), "0");  // the reader drops the leading blank
    EXPECT_EQ(key("Handshaking"), "0");
    EXPECT_EQ(key("Comm Port"), "5");
    // The raw file keeps the number form with its blank.
    QFile f(COMMCTRL::IniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString raw = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(raw.contains("DTREnable= 0")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("Comm Port= 5")) << raw.toStdString();
}

TEST_F(MWPortTest, CancelInTheFirstSetupAsksBeforeEndingTheProgram)
{
    boxes.answer(MsgBox::IdCancel);  // first question: stay
    boxes.answer(MsgBox::IdOK);      // second question: end
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        ClickButton(d, "CmdCancel");
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(ended, 0);
        PressKey(Qt::Key_Escape);  // Esc is the same Cancel
    });
    MWPort::LoadPortSettings(&comm);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_EQ(boxes.asked()[0].prompt, "This will end your application");
    EXPECT_EQ(boxes.asked()[0].title, "Port Setup");
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::OKCancel);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(MWPort::EndRequested());
    EXPECT_FALSE(DialogOK);
    EXPECT_FALSE(ini().hasSection(kSection));
    EXPECT_EQ(MWPort::Loaded(), nullptr);
}

TEST_F(MWPortTest, FillingFromTheControl)
{
    struct Case {
        const char* settings;
        const char* earlierBaud;
        const char* baudItem;
        const char* parityItem;
        int dataIndex, stopIndex;
        const char* baud;
        const char* parity;
    };
    const Case cases[] = {
        {"19200,n,8,1", "", "19200", "None", 3, 0, "19200", "N"},
        {"14400,E,7,1", "2400", "", "Even", 2, 0, "2400", "E"},
        {"2400,M,5,1.5", "", "2400", "Mark", 0, 1, "2400", "M"},
        {"300,S,6,2", "", "300", "Space", 1, 2, "300", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(comm.setSettings(c.settings)) << comm.LastError().toStdString();
        CurrentEntry.Baud = c.earlierBaud;
        ModalDriver driver;
        driver.expect("MWPort", [&](QDialog* d) {
            EXPECT_EQ(list(d, "CmbBaudRate")->currentText(), c.baudItem);
            EXPECT_EQ(list(d, "CmbParity")->currentText(), c.parityItem);
            EXPECT_EQ(list(d, "CmbDataBits")->currentIndex(), c.dataIndex);
            EXPECT_EQ(list(d, "CmbStopBits")->currentIndex(), c.stopIndex);
            ClickButton(d, "CmdCancel");
        });
        MWPort::SetPortSettings(&comm);
        EXPECT_EQ(CurrentEntry.Baud, c.baud);
        EXPECT_EQ(CurrentEntry.Parity, c.parity);
        EXPECT_FALSE(DialogOK);
        EXPECT_FALSE(ini().hasSection(kSection));  // Cancel stores nothing
    }
}

// Each list chosen with the mouse and then with a key writes the working
// entry; OK clicked stores what the lists show.
TEST_F(MWPortTest, ListsChosenWithTheMouseAndTheKeys)
{
    portOnModem(2);
    comm.setCommPort(2);
    comm.setSettings("2400,N,8,1");
    struct Case {
        const char* list;
        int index;
        const char* chosen;
        Qt::Key key;
        const char* keyed;
    };
    const Case cases[] = {
        {"CmbComPort", 2, "3", Qt::Key_Up, "2"},        {"CmbBaudRate", 4, "9600", Qt::Key_Down, "19200"},
        {"CmbDataBits", 0, "5", Qt::Key_End, "8"},      {"CmbParity", 1, "O", Qt::Key_Down, "N"},
        {"CmbStopBits", 2, "2", Qt::Key_Home, "1"},
    };
    auto field = [](const char* list) {
        const QString n = QString::fromLatin1(list);
        const PhoneBookEntry& e = CurrentEntry;
        return n == "CmbComPort" ? QString::number(e.CommPort) : n == "CmbBaudRate" ? e.Baud
               : n == "CmbDataBits" ? e.DataBits : n == "CmbParity" ? e.Parity : e.StopBits;
    };
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.list);
            ChooseWithMouse(list(d, c.list), c.index);
            EXPECT_EQ(field(c.list), c.chosen);
            KeyOn(list(d, c.list), c.key);
            EXPECT_EQ(field(c.list), c.keyed);
        }
        QTest::mouseClick(Child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
    });
    MWPort::SetPortSettings(&comm);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(key("Settings"), "19200,N,8,1");
    EXPECT_EQ(key("Comm Port"), "2");
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(MWPortTest, SmallParityLetterIsStoredInCapitals)
{
    portOnModem(2);
    comm.setCommPort(2);
    comm.setSettings("19200,n,8,1");
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) { ClickButton(d, "cmdOK"); });
    MWPort::SetPortSettings(&comm);
    EXPECT_EQ(key("Settings"), "19200,N,8,1");
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
}

TEST_F(MWPortTest, OkWithoutAValidRateKeepsTheControlsSettings)
{
    portOnModem(2);
    comm.setCommPort(2);
    comm.setSettings("14400,N,8,1");
    CurrentEntry.Baud.clear();
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(list(d, "CmbBaudRate")->currentIndex(), -1);
        ClickButton(d, "cmdOK");
    });
    MWPort::SetPortSettings(&comm);
    EXPECT_EQ(comm.Settings(), "14400,N,8,1");
    EXPECT_EQ(key("Settings"), "14400,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(MWPortTest, HardwareHandshakingForcesTheRtsLine)
{
    comm.setHandshaking(2);
    comm.setRTSEnable(false);
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_TRUE(box(d, "ChkHandshakingHardware")->isChecked());
        EXPECT_FALSE(box(d, "ChkHandshakingSoftware")->isChecked());
        EXPECT_TRUE(box(d, "ChkRTSEnable")->isChecked());
        EXPECT_FALSE(box(d, "ChkRTSEnable")->isEnabled());
        EXPECT_EQ(CurrentEntry.RTSEnable, -1);
        box(d, "ChkHandshakingSoftware")->click();
        EXPECT_EQ(CurrentEntry.Handshaking, 3);
        box(d, "ChkHandshakingHardware")->click();
        EXPECT_EQ(CurrentEntry.Handshaking, 1);
        EXPECT_TRUE(box(d, "ChkRTSEnable")->isEnabled());
        EXPECT_TRUE(box(d, "ChkRTSEnable")->isChecked());  // the tick stays
        box(d, "ChkHandshakingHardware")->click();
        box(d, "ChkHandshakingSoftware")->click();
        EXPECT_EQ(CurrentEntry.Handshaking, 2);
        box(d, "ChkDTREnable")->click();
        EXPECT_EQ(CurrentEntry.DTREnable, comm.DTREnable() ? 0 : -1);
        ClickButton(d, "CmdCancel");
    });
    MWPort::SetPortSettings(&comm);
    // Cancel keeps what the clicks wrote.
    EXPECT_EQ(CurrentEntry.Handshaking, 2);
}

TEST_F(MWPortTest, OkWithHardwareHandshakingStoresRtsOn)
{
    portOnModem(1);
    comm.setCommPort(1);
    comm.setHandshaking(2);
    comm.setRTSEnable(false);
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) { ClickButton(d, "cmdOK"); });
    MWPort::SetPortSettings(&comm);
    EXPECT_EQ(key("RTSEnable"), "-1");
    EXPECT_EQ(key("Handshaking"), "2");
    EXPECT_TRUE(comm.RTSEnable());
}

TEST_F(MWPortTest, PortThatFailsToOpenShowsTheErrorAndTheDialogAgain)
{
    portOnModem(3);
    store({{"Comm Port", " 3"}});
    qputenv("STORMEYE_COM9", home.path("no-such-device").toLatin1());
    comm.setCommPort(3);
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        list(d, "CmbComPort")->setCurrentIndex(8);
        ClickButton(d, "cmdOK");
    });
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(list(d, "CmbComPort")->currentText(), "9");  // filled from the control
        ClickButton(d, "CmdCancel");
    });
    MWPort::SetPortSettings(&comm);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.asked()[0].prompt.contains("no-such-device")) << boxes.asked()[0].prompt.toStdString();
    EXPECT_EQ(boxes.asked()[0].title, "COMMDESK");
    EXPECT_EQ(key("Comm Port"), "3");
    EXPECT_NE(key("Settings"), "<none>");  // the other keys were written
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(comm.CommPort(), 9);
}

TEST_F(MWPortTest, SettingsTheOpenPortRefusesAreReportedAndTheDialogShownAgain)
{
    // The serial device takes no 1.5 stop bits: OK must not close the
    // dialog as if the choice were in force.
    portOnModem(4);
    comm.setCommPort(4);
    comm.setSettings("2400,N,8,1");
    ASSERT_TRUE(comm.setPortOpen(true));
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        ChooseWithMouse(list(d, "CmbStopBits"), 1);
        ChooseWithMouse(list(d, "CmbBaudRate"), 4);
        QTest::mouseClick(Child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
    });
    driver.expect("MWPort", [&](QDialog* d) {
        // Filled from the control: the settings still in force.
        EXPECT_EQ(list(d, "CmbStopBits")->currentText(), "1");
        EXPECT_EQ(list(d, "CmbBaudRate")->currentText(), "2400");
        ClickButton(d, "CmdCancel");
    });
    MWPort::SetPortSettings(&comm);
    EXPECT_TRUE(driver.done());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.asked()[0].prompt.contains("stop bits")) << boxes.asked()[0].prompt.toStdString();
    EXPECT_EQ(boxes.asked()[0].title, "COMMDESK");
    EXPECT_EQ(comm.Settings(), "2400,N,8,1");
    EXPECT_EQ(key("Settings"), "2400,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(MWPortTest, CloseBoxCountsAsAcceptance)
{
    portOnModem(6);
    comm.setCommPort(6);
    comm.setSettings("4800,N,8,1");
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) { d->close(); });
    MWPort::SetPortSettings(&comm);
    EXPECT_TRUE(DialogOK);
    EXPECT_EQ(key("Settings"), "4800,N,8,1");
    EXPECT_EQ(key("Comm Port"), "6");
}

TEST_F(MWPortTest, RecordingAddsThePortAndSettingsSteps)
{
    portOnModem(6);
    comm.setCommPort(6);
    comm.setSettings("9600,N,8,1");
    Recording = -1;
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) { ClickButton(d, "cmdOK"); });
    MWPort::SetPortSettings(&comm);
    Recording = 0;
    ASSERT_EQ(RecordedSteps.size(), 2);
    EXPECT_EQ(RecordedSteps[0], qMakePair(QString("PORT"), QString(" 6")));
    EXPECT_EQ(RecordedSteps[1], qMakePair(QString("SETTINGS"), QString("9600,N,8,1")));
}

TEST_F(MWPortTest, OpenPortIsReopenedAfterLoading)
{
    portOnModem(8);
    store({{"Comm Port", " 8"}, {"Settings", "38400,N,8,1"}, {"DTREnable", "-1"}, {"RTSEnable", "-1"},
           {"Handshaking", " 0"}});
    comm.setCommPort(8);
    ASSERT_TRUE(comm.setPortOpen(true));
    MWPort::LoadPortSettings(&comm);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.Settings(), "38400,N,8,1");
}

TEST_F(MWPortTest, UnreachableControl)
{
    LastResult = 0;
    MWPort::LoadPortSettings(nullptr);
    EXPECT_EQ(LastResult, -105);
}

TEST_F(MWPortTest, EntryEditorFillsFromTheEntryAndTouchesNoControl)
{
    CurrentEntry.CommPort = 4;
    CurrentEntry.Baud = "57600";
    CurrentEntry.Parity = "o";
    CurrentEntry.DataBits = "7";
    CurrentEntry.StopBits = "2";
    CurrentEntry.Handshaking = 3;
    CurrentEntry.DTREnable = -1;
    CurrentEntry.RTSEnable = 0;
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Phone Book Port Setup");
        EXPECT_EQ(list(d, "CmbComPort")->currentText(), "4");
        EXPECT_EQ(list(d, "CmbBaudRate")->currentText(), "57600");
        EXPECT_EQ(list(d, "CmbParity")->currentText(), "Odd");
        EXPECT_EQ(list(d, "CmbDataBits")->currentText(), "7");
        EXPECT_EQ(list(d, "CmbStopBits")->currentText(), "2");
        EXPECT_TRUE(box(d, "ChkHandshakingSoftware")->isChecked());
        EXPECT_TRUE(box(d, "ChkRTSEnable")->isChecked());
        EXPECT_FALSE(box(d, "ChkRTSEnable")->isEnabled());
        list(d, "CmbBaudRate")->setCurrentIndex(4);
        ClickButton(d, "CmdCancel");
    });
    MWPort::EditEntryPortSettings();
    EXPECT_EQ(CurrentEntry.Parity, "O");
    EXPECT_EQ(CurrentEntry.RTSEnable, -1);
    EXPECT_EQ(CurrentEntry.Baud, "9600");  // Cancel keeps the user's changes
    EXPECT_FALSE(ini().hasSection(kSection));
}

TEST_F(MWPortTest, StoredPortThatNoLongerOpensRunsTheFirstSetup)
{
    portOnModem(2);
    qputenv("STORMEYE_COM11", home.path("gone").toLatin1());
    store({{"Comm Port", " 11"}, {"Settings", "2400,N,8,1"}, {"DTREnable", "-1"}, {"RTSEnable", "-1"},
           {"Handshaking", " 0"}});
    comm.setCommPort(2);
    ASSERT_TRUE(comm.setPortOpen(true));
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(FirstPortSetup, -1);
        EXPECT_EQ(list(d, "CmbComPort")->currentText(), "11");
        list(d, "CmbComPort")->setCurrentIndex(1);
        ClickButton(d, "cmdOK");
    });
    MWPort::LoadPortSettings(&comm);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.CommPort(), 2);
    EXPECT_EQ(key("Comm Port"), "2");
    EXPECT_EQ(ended, 0);
}

TEST_F(MWPortTest, EscapeCancelsOutsideTheFirstSetup)
{
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        FocusOn(list(d, "CmbBaudRate"));
        PressKey(Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    MWPort::SetPortSettings(&comm);
    EXPECT_FALSE(DialogOK);
    EXPECT_TRUE(boxes.asked().isEmpty());
    EXPECT_FALSE(ini().hasSection(kSection));
}

TEST_F(MWPortTest, EntryWithFourDataBitsSelectsNoDataBits)
{
    CurrentEntry.CommPort = 1;
    CurrentEntry.Baud = "110";  // not in the list: the selection stays empty
    CurrentEntry.Parity = "N";
    CurrentEntry.DataBits = "4";
    CurrentEntry.StopBits = "1.5";
    ModalDriver driver;
    driver.expect("MWPort", [&](QDialog* d) {
        EXPECT_EQ(list(d, "CmbDataBits")->currentIndex(), -1);
        EXPECT_EQ(list(d, "CmbBaudRate")->currentIndex(), -1);
        EXPECT_EQ(list(d, "CmbStopBits")->currentText(), "1.5");
        ClickButton(d, "cmdOK");
    });
    MWPort::EditEntryPortSettings();
    EXPECT_EQ(CurrentEntry.DataBits, "4");
    EXPECT_EQ(CurrentEntry.Baud, "110");
}
