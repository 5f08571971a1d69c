#pragma once
// The phone book window: the list of dial entries of the settings file, with
// buttons to add, edit, delete and dial one. Dialling puts the entry's port
// and terminal settings on the serial control, hides the window and runs the
// entry's script or dials its number until the modem gives a final answer;
// a failed or cancelled call puts the control's own settings back.
//
// The window is loaded by its first showing and stays loaded, hidden, after
// a dial, so the next showing has the same list; Cancel and the close box
// unload it and the next showing reads the settings file again.
#include "PhoneBookEntry.h"

#include <QDialog>
#include <QList>
#include <cstdint>
#include <memory>

class CommControl;
class QListWidget;
namespace Ui { class MWPhBook; }

class MWPhBook : public QDialog {
    Q_OBJECT
public:
    using Int16 = std::int16_t;

    // Shows the phone book modally for the control (it becomes ActiveComm).
    // Returns when the window is closed, or hidden by a dial once the call
    // has run.
    static void MWPhoneBook(CommControl* control);

    // The window while it is loaded, else null.
    static MWPhBook* Loaded();

    // The entries, one per line of the list, in its order.
    const QList<PhoneBookEntry>& Entries() const { return PhoneBookEntries; }

    ~MWPhBook() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;  // Esc and the close box: Cancel

private:
    MWPhBook();

    void Form_Load();
    void Form_Activate();
    void LoadPhoneBook();
    bool SavePhoneBook();
    void AddPhoneBookEntry();
    void cmdEdit_Click();
    void cmdDelete_Click();
    void DeletePhoneBookEntry(Int16 index);
    void CmdDial_Click();
    void CmdCancel_Click();
    // Puts the control's own settings (kept in CurrentEntry) back.
    void RestoreControl(CommControl* control, short autoProcess);
    void ReportFileFailure(const QString& why);
    QListWidget* List1() const;

    std::unique_ptr<Ui::MWPhBook> ui;
    QList<PhoneBookEntry> PhoneBookEntries;
    bool m_unload = false;  // Cancel or the close box ended the showing
};
