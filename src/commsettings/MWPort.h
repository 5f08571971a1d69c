#pragma once
// The port dialog: port number, line settings, flow control and the DTR and
// RTS lines of one serial control. Its controls write the user's choices
// into the port fields of RodezOdaz::CurrentEntry as they change.
//
// Public operations on a control:
//   SetPortSettings   fills the dialog from the control, shows it and, when
//                     the user accepts, applies the choice, stores it in the
//                     section "Port_" + Tag of the settings file and reopens
//                     the port on the chosen number.
//   LoadPortSettings  applies the stored section without showing anything;
//                     an incomplete section runs the dialog as a first
//                     set-up, whose Cancel offers to end the program.
// For the phone-book entry editor:
//   EditEntryPortSettings  fills the dialog from CurrentEntry and shows it;
//                     nothing is applied to a control.
//
// The window is created when first needed (Load) and destroyed when OK,
// Cancel or the close box closes it, so each opening starts afresh.
#include <QDialog>
#include <functional>
#include <memory>

class CommControl;
class QCheckBox;
class QComboBox;
namespace Ui { class MWPort; }

class MWPort : public QDialog {
    Q_OBJECT
public:
    ~MWPort() override;

    static void SetPortSettings(CommControl* control);
    static void LoadPortSettings(CommControl* control);
    static void EditEntryPortSettings();
    // True when the section "Port_" + Tag holds every key LoadPortSettings
    // needs, so that it would not run the first set-up.
    static bool PortSettingsStored(const CommControl* control);

    // Called when the user confirms "This will end your application"
    // during a first set-up, after the dialog has closed. The main program
    // installs its shut-down here. Without a handler the program exits at
    // once with status 0.
    static void SetEndHandler(std::function<void()> handler);
    // True once the user chose to end the program in a first set-up.
    static bool EndRequested();
    static void ClearEndRequested();

    // The window, created (lists filled, centred) when it is not there.
    static MWPort* Load();
    // The window when it exists, else nullptr.
    static MWPort* Loaded();

    // Shows the loaded window modally and destroys it afterwards.
    static void ShowModal();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    MWPort();
    void Form_Load();
    void Form_Activate();
    void cmdOK_Click();
    void CmdCancel_Click();
    void CmbComPort_Click();
    void CmbBaudRate_Click();
    void CmbDataBits_Click();
    void CmbParity_Click();
    void CmbStopBits_Click();
    void ChkHandshakingSoftware_Click();
    void ChkHandshakingHardware_Click();
    void ChkDTREnable_Click();
    void ChkRTSEnable_Click();
    void FillFromEntry();

    std::unique_ptr<Ui::MWPort> ui;
};
