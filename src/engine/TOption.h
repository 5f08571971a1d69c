#pragma once
// The transfer options dialog: what a download does with a file that exists
// already (one policy for Zmodem, one for the other protocols) and the
// download and upload folders. Shown modally; the result is in the shared
// variables of the start-up module (COMMDESK1Vars.h). The window is created
// on first use and only hidden afterwards.
#include <QDialog>
#include <memory>

class QRadioButton;
namespace Ui { class TOption; }

class TOption : public QDialog {
    Q_OBJECT
public:
    // The one window, created on first use.
    static TOption* Instance();
    ~TOption() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TOption(QWidget* parent = nullptr);
    void Form_Activate();
    void Okay_Click();
    void Cancel_Click();
    QRadioButton* option1(int index) const;
    QRadioButton* option2(int index) const;

    std::unique_ptr<Ui::TOption> ui;
};
