#pragma once
// The modem dialog: choose the make, model and port of one serial control's
// modem (ActiveComm), test the modem with the first command of its
// initialisation string, and store the choice in the settings section
// "Modem_" + Tag and the control's slot of the engine's modem table. Its
// "&Utilities" menu edits, adds, deletes and packs records of the modem
// database (ModemDB) with the record editor MWModStr.
//
// The window exists once and is only hidden between showings; its result
// is its Tag: "COM" + port + ": " + model after OK, empty otherwise.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QListWidgetItem;
namespace Ui { class MWModem; }

class MWModem : public QDialog {
    Q_OBJECT
public:
    static MWModem* Instance();
    ~MWModem() override;

    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // Position (counted from 1) of a make in the make list, 0 when absent;
    // compared trimmed and in capitals.
    std::int16_t SearchModemList(const QString& make);
    // The first record of the make on a line of the make list (position
    // counted from 1), 0 when there is no such line.
    std::int32_t FirstRecordOfLine(std::int16_t position) const;

    // Forgets the lists, so that the next showing reads the database again
    // (a fresh program start, for tests).
    static void Reset();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    explicit MWModem(QWidget* parent = nullptr);

    void Form_Activate();
    void LoadModemList();
    void List1_Click();
    void BtnOkExit_Click(int index);
    void MUtil_Click(int index);
    void EditModem();
    void AddModem();
    void DeleteModem();
    void PackDatabase();
    // The chosen model's record number, 0 when there is none.
    std::int32_t ChosenRecord() const;
    // Adds a line to a list at its place in the case-insensitive order.
    static QListWidgetItem* AddSorted(class QListWidget* list, const QString& text);
    void ClosePort();

    std::unique_ptr<Ui::MWModem> ui;
    QString m_tag;
    bool m_activated = false;
    std::int32_t ConfiguredModemNumber = 0;
    QListWidgetItem* m_newestMake = nullptr;
};
