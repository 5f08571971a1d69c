#pragma once
// The main window of the modem program: the terminal (the serial control
// Comm1, Tag "PortOne") at the top, the status line, and the button bar
// along the bottom with the five command buttons and the ten macro buttons,
// which are never shown.
//
// The window's parts live in separate files:
//   Form1.cpp      controls, layout, load and unload
//   Form1Comm.cpp  the terminal's communications event, keys and clicks
//   Form1Menus.cpp the menus and the buttons "Hangup" and "&Exit"
// Other parts of the program add their own files (menus, retrieval) and
// their members below in sections of their own.
#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>

class CommControl;
class QAction;
class QPushButton;
class QTimer;
class RetrievalMessages;
class StatusLine;
class ZipCtl;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // ---- controls ----
    CommControl* Comm1() const { return m_comm; }
    StatusLine* Status() const { return m_status; }
    QWidget* BBar() const { return m_bbar; }
    QTimer* Timer1() const { return m_timer1; }
    // The retrieval timer's interval.
    static constexpr int RetrievalTimerMs = 1000;
    // The macro buttons Btn(0)..Btn(9): caption in the button's text, the
    // text a click sends in its Tag.
    static constexpr int MacroButtons = 10;
    QPushButton* Btn(int index) const;
    QString BtnTag(int index) const;
    void setBtnTag(int index, const QString& text);

    // Sets the check mark of a menu item (an action with that object name,
    // "MComm_3"); does nothing when the menu has no such item.
    void setMenuChecked(const QString& itemName, bool on);

    // ---- load, layout, unload (Form1.cpp) ----
    // Centres the window, sets and writes the application settings, starts help.
    void Form_Load();
    // Fits the window around the terminal and lays out the macro buttons.
    void SizeMainWindow();
    // The shut-down that closing the window runs.
    void Form_Unload();
    // A repaint of the window: the status line shows its last text again
    // (ShowStatus with an empty text).
    void Form_Paint();

    // ---- the terminal (Form1Comm.cpp) ----
    // The transfer state: last transfer status seen and the name of the
    // file being received.
    struct TransferState {
        std::int16_t lastStatus = 0;
        QString fileName;
    };
    const TransferState& Transfer() const { return m_transfer; }
    void Comm1_OnComm();
    void Comm1_KeyDown(short keyCode, short shift);
    void Comm1_KeyPress(short keyAscii);
    void Comm1_SendNewLine();
    void Comm1_Bell();
    void Form_Click();
    void SendKeyToPort(const QString& text);

    // ---- the retrieval of a data archive (Form1Retrieval.cpp) ----
    // The retrieval timer: one retrieval, then the end of an unattended run.
    void Timer1_Timer();
    // The zip control the archives are unpacked with.
    ZipCtl* ZipCtl1() const { return m_zip; }
    // "&Get Latest Data", "&Get Satellite Photo", "Get all data for season".
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Dials, logs in, receives the archive named in DataZipName, unpacks it
    // into the temp folder and hands it on.
    void dialfordata();
    // How the last retrieval ended; its number is the exit status of an
    // unattended run (4 is taken by COMMDESK1::AnotherCopyRunning).
    enum class RetrievalOutcome {
        Received = 0,        // archive received, unpacked and handed on
        NotSetUp = 1,        // no login script, or an account field empty
        NotDownloaded = 2,   // the archive did not arrive whole (or the program shut down)
        NotUnpacked = 3,     // the archive arrived but could not be unpacked
        NotHandedOn = 5,     // unpacked, but wxload (or the picture viewer) could not be started
        OldArchiveKept = 6,  // an old archive in temp could not be deleted: no call made
    };
    RetrievalOutcome LastRetrieval() const { return m_lastRetrieval; }
    // True while a retrieval runs.
    bool Retrieving() const { return m_retrieving; }
    // True while anything uses the line: a retrieval, an engine routine on
    // it (a script, a dial, a wait, a modem command, a plain-text send), a
    // file transfer, host mode, or a call (a carrier that rose since the
    // port opened). The retrieval timer starts no retrieval then; it looks
    // again after its interval.
    bool LineBusy() const;
    // The zip control's listing event: keeps the listed file's name.
    void ZipCtl1_FileListed(const QString& name);

    // ---- the account set-up (Form1Account.cpp) ----
    // "&Access Phone Number": the phone-number dialog, modal.
    void apn_Click();
    // "&Userid/Password": the user-id dialog, modal.
    void uid_Click();
    // "Start &Autodialer" / "End &Autodialer" is COMMDESK1::sad_Click
    // (COMMDESK1Schedule.h); the menu registers its item there with
    // COMMDESK1::SetAutodialerItem.

    // ---- menus and buttons (Form1Menus.cpp) ----
    // Items are actions named after their menu and index ("MFile_1",
    // "MComm_3"), or by their own names ("apn", "das", "sep1"); the menus are
    // "MenuFile" .. "MenuScripts", and "MenuHelp" is an item of the bar.
    QAction* MenuItem(const QString& name) const;
    void MFile_Click(std::int16_t index);
    void MEdit_Click(std::int16_t index);
    void MSetup_Click(std::int16_t index);
    void MComm_Click(std::int16_t index);
    void MTransfer_Click(std::int16_t index);
    void MScript_Click(std::int16_t index);
    void MenuEdit_Click();
    void MenuComm_Click();
    void MenuHelp_Click();
    void das_Click();
    void hangu_Click();
    void Command5_Click();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void buildMenus();
    void setCaptionFromPort();
    void layoutBars();
    void sizeAgainWhenFramed();
    void transferStatus(QString& text);
    QString nameReceivedFile();
    void autoReceive();
    void setUpRetrieval();
    void sendClipboard();
    RetrievalOutcome retrieve(const QString& zipName, bool scheduled, RetrievalMessages& messages);

    CommControl* m_comm = nullptr;
    StatusLine* m_status = nullptr;
    QWidget* m_bbar = nullptr;
    QTimer* m_timer1 = nullptr;
    std::array<QPushButton*, MacroButtons> m_btn{};
    TransferState m_transfer;
    bool m_unloaded = false;
    // The window is to be drawn anew (shown or resized): the next paint of
    // the window runs Form_Paint.
    bool m_repaintWindow = false;
    // The window manager's decorations (width, height) when the window was
    // last sized; unknown (-1) before the first sizing.
    QSize m_sizedDecorations{-1, -1};
    // the retrieval
    ZipCtl* m_zip = nullptr;
    bool m_retrieving = false;
    RetrievalOutcome m_lastRetrieval = RetrievalOutcome::Received;
};
