#pragma once
// The modem record editor: shows one record of the modem database in boxes
// and on OK rewrites it in place (ModemDB::EditRecordNo > 0) or appends it,
// linked into its make's chain (EditRecordNo < 0). Its result is its Tag:
// " " after a record was appended, empty otherwise. The window exists once
// and is only hidden, so its boxes keep their texts between showings.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui { class MWModStr; }
class MWModem;

class MWModStr : public QDialog {
    Q_OBJECT
public:
    static MWModStr* Instance();
    ~MWModStr() override;

    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // Box texts by control name, for the modem dialog that fills them.
    void setText(const char* control, const QString& text);
    QString text(const char* control) const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    explicit MWModStr(QWidget* parent = nullptr);
    void Command1_Click(int index);

    std::unique_ptr<Ui::MWModStr> ui;
    QString m_tag;
    bool m_loaded = false;
};
