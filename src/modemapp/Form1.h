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
class StatusLine;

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

    // ---- the retrieval timer ----
    void Timer1_Timer();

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
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void buildMenus();
    void setCaptionFromPort();
    void layoutBars();
    void transferStatus(QString& text);
    QString nameReceivedFile();
    void autoReceive();

    CommControl* m_comm = nullptr;
    StatusLine* m_status = nullptr;
    QWidget* m_bbar = nullptr;
    QTimer* m_timer1 = nullptr;
    std::array<QPushButton*, MacroButtons> m_btn{};
    TransferState m_transfer;
    bool m_unloaded = false;
};
