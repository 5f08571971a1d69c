#pragma once
// The macro-button editor: edits the captions and texts of the main window's
// ten macro buttons Btn_0..Btn_9 in place. A button's caption is its text on
// screen; what it stands for sending is kept in its "Tag" property and may
// end with CR LF. The editor writes no file: the main window stores the
// buttons in the settings file.
//
// The window is created once per main window and only hidden by Quit, so
// later openings keep the list, the choice and the boxes.
#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QLineEdit;
class QPushButton;
namespace Ui { class ButtonDef; }

class ButtonDef : public QDialog {
    Q_OBJECT
public:
    static constexpr int ButtonCount = 10;

    // The editor of the window holding Btn_0..Btn_9, created on first use.
    static ButtonDef* Instance(QWidget* mainWindow);

    // A macro button's text (its "Tag" property).
    static QString ButtonTag(const QPushButton* button);
    static void setButtonTag(QPushButton* button, const QString& text);

    ~ButtonDef() override;

protected:
    void reject() override;          // Esc and the close box act as Quit
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ButtonDef(QWidget* mainWindow, const std::array<QPushButton*, ButtonCount>& buttons);

    void Form_Load();
    void BtnNo_Click();
    void BtnCap_Change();
    void BtnCap_LostFocus();
    void BtnText_Change();
    void AddCr_Click();
    void Quit_Click();

    // The button chosen in the list, or null.
    QPushButton* chosen() const;
    // Puts a box's text back as it was before a change the settings file
    // could not keep, and says why.
    void refuse(QLineEdit* box, const QString& previous, const QString& why);
    static QString listItem(int index, const QString& caption);
    void makeDefault(QPushButton* button);

    std::unique_ptr<Ui::ButtonDef> ui;
    std::array<QPointer<QPushButton>, ButtonCount> m_btn;
    bool m_rebuilding = false;  // while BtnCap_LostFocus replaces a list item
    // What the caption and text boxes held after their last accepted change.
    QString m_caption;
    QString m_text;
};
