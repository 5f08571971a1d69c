#pragma once
// The terminal dialog: emulation, local echo, backspace mode, colours from
// the 16-colour terminal palette, the screen filter, rows, columns and
// scroll-back rows, the cursor shape and the font, with a live sample
// terminal. Every control writes its value into the terminal fields of
// RodezOdaz::CurrentEntry as it changes; the dialog applies nothing itself.
//
// Public operations on a control:
//   SetTerminalSettings   copies the control's display settings into
//                         CurrentEntry, shows the dialog and, when the user
//                         accepts, applies them and stores them in the
//                         section "Terminal_" + Tag of the settings file.
//   LoadTerminalSettings  gives the control its start values, then the
//                         stored settings; with nothing stored (first
//                         start) it runs SetTerminalSettings with ANSI-BBS.
// For the phone-book entry editor:
//   EditEntryTerminalSettings  fills the dialog from CurrentEntry and shows
//                         it with the caption " Terminal Settings"; nothing
//                         is applied to a control.
//
// The window is created when first needed (Load) and destroyed when it
// closes. FilterShown and LastFilterIndex outlive it.
#include <QDialog>
#include <QRgb>
#include <cstdint>
#include <memory>

class CommControl;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
namespace Ui { class MWTerm; }

// The colours that a terminal's colour numbers 0 to 15 stand for.
QRgb TerminalPalette(int index);

class MWTerm : public QDialog {
    Q_OBJECT
public:
    ~MWTerm() override;

    static void SetTerminalSettings(CommControl* control);
    static void LoadTerminalSettings(CommControl* control);
    static void EditEntryTerminalSettings();
    // True when the section "Terminal_" + Tag names an emulation, so that
    // LoadTerminalSettings would not show the dialog.
    static bool TerminalSettingsStored(const CommControl* control);

    // Window-level state of the screen-filter list.
    static std::int16_t FilterShown;
    static std::int32_t LastFilterIndex;

    // The window, created when it is not there.
    static MWTerm* Load();
    // The window when it exists, else nullptr.
    static MWTerm* Loaded();
    // Shows the loaded window modally and destroys it afterwards.
    static void ShowModal();

    // Fills the controls from CurrentEntry (runs their handlers).
    void FillFromEntry();
    // Redraws the sample and its caption.
    void ShowTerminalSample();
    CommControl* Sample() const;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    MWTerm();
    void Form_Load();
    void Form_Activate();
    void cmdOK_Click();
    void CmdCancel_Click();
    void cbEmulation_LostFocus();
    void cbScreenFilter_Click();
    void ChkEcho_Click();
    void ChkBkspDest_Click();
    void OptCursorType_Click(int index);
    void tbRowColScroll_LostFocus(int index);
    void Command1_Click();
    void DropClick(bool fore);
    void ClosePalette(bool fore);
    void ColorClick(bool fore, int index);
    void PaintPanel(QWidget* panel);
    QLineEdit* rowBox(int index) const;
    QLabel* square(bool fore, int index) const;
    QWidget* panel(bool fore) const;
    QPushButton* dropButton(bool fore) const;
    void setSwatch(QWidget* swatch, int index);

    std::unique_ptr<Ui::MWTerm> ui;
    QList<QLabel*> m_fore, m_back;
};
