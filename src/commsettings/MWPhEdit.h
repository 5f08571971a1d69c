#pragma once
// The phone-book entry editor: the name, number and script file of the entry
// in CurrentEntry, and its port and terminal settings through the port and
// terminal dialogs. It never touches a serial control or the settings file:
// the phone book copies CurrentEntry into its list when the editor reports
// acceptance. Created by each EditPhoneBook and unloaded when it returns.
#include <QDialog>
#include <memory>

class QLineEdit;
namespace Ui { class MWPhEdit; }

class MWPhEdit : public QDialog {
    Q_OBJECT
public:
    // Shows the editor modally on CurrentEntry; true when the user accepted
    // the entry with OK. Only the phone book window may ask: from anywhere
    // else it says so and returns false.
    static bool EditPhoneBook();
    // Fills the terminal dialog from CurrentEntry and shows it.
    static void SetPhBookTermSettings();

    // The editor while it is shown, else null.
    static MWPhEdit* Loaded();

    ~MWPhEdit() override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;  // Esc and the close box: Cancel

private:
    explicit MWPhEdit(QWidget* parent);

    void Form_Load();
    void Form_Activate();
    void Text1_Change(int index);
    void Command1_Click();
    void SetPhBookPortSettings();
    void cmdPortSettings_Click();
    void cmdTermSettings_Click();
    void BtnOK_Click(int index);
    QLineEdit* Text1(int index) const;

    std::unique_ptr<Ui::MWPhEdit> ui;
};
