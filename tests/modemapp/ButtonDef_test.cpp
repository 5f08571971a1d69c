// The macro-button editor: captions renamed as typed, the list item after
// the caption box loses the focus, the text box and "Add Cr Lf", the default
// button, and Quit by Enter and Esc keeping the editor for the next opening.
#include "ButtonDef.h"
#include "COMMDESK1.h"
#include "Form1.h"
#include "MouseDriver.h"
#include "SimModem.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The main window with its ten macro buttons.
struct Host {
    Form1 window;
    QPushButton* btn[10]{};
    Host()
    {
        for (int i = 0; i < 10; ++i)
            btn[i] = window.Btn(i);
    }
};

void key(QWidget* w, int k, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        key(w, c.toUpper().unicode(), QString(c));
}

class ButtonDefEditor : public ::testing::Test {
protected:
    TempHome home;
    BoxAnswers boxes;
    Host host;
    ButtonDef* dlg = nullptr;

    void open()
    {
        dlg = ButtonDef::Instance(&host.window);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return dlg->isActiveWindow(); }, 5000));
    }
    QComboBox* list() const { return dlg->findChild<QComboBox*>("BtnNo"); }
    QLineEdit* cap() const { return dlg->findChild<QLineEdit*>("BtnCap"); }
    QLineEdit* text() const { return dlg->findChild<QLineEdit*>("BtnText"); }
    QCheckBox* addCr() const { return dlg->findChild<QCheckBox*>("AddCr"); }
    void focus(QWidget* w)
    {
        w->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return w->hasFocus(); }, 2000));
    }
};

TEST_F(ButtonDefEditor, OpensWithTheTenButtonsAndTheFirstChosen)
{
    host.btn[0]->setText("Weather");
    ButtonDef::setButtonTag(host.btn[0], "GO WEATHER" + CRLF);
    host.btn[3]->setText("Mail");
    open();
    EXPECT_EQ(dlg->windowTitle(), "Button Definitions");
    ASSERT_EQ(list()->count(), 10);
    EXPECT_EQ(list()->itemText(0), "1 - Weather");
    EXPECT_EQ(list()->itemText(3), "4 - Mail");
    EXPECT_EQ(list()->itemText(9), "10 - ");
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_EQ(cap()->text(), "Weather");
    EXPECT_EQ(text()->text(), "GO WEATHER");
    EXPECT_TRUE(addCr()->isChecked());
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "GO WEATHER" + CRLF);
    EXPECT_TRUE(host.btn[0]->isDefault());
    EXPECT_FALSE(host.btn[0]->isVisible());
}

TEST_F(ButtonDefEditor, CaptionRenamesTheButtonAsTypedAndTheListOnLeavingTheBox)
{
    host.btn[1]->setText("Old");
    ButtonDef::setButtonTag(host.btn[1], "X");
    open();
    list()->setCurrentIndex(1);
    focus(cap());
    cap()->selectAll();
    key(cap(), Qt::Key_Delete);
    EXPECT_EQ(host.btn[1]->text(), "");
    type(cap(), "Ne");
    EXPECT_EQ(host.btn[1]->text(), "Ne");
    type(cap(), "w");
    EXPECT_EQ(host.btn[1]->text(), "New");
    EXPECT_EQ(list()->itemText(1), "2 - Old");  // not yet
    key(cap(), Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return text()->hasFocus(); }, 2000));
    EXPECT_EQ(list()->itemText(1), "2 - New");
    EXPECT_EQ(list()->currentIndex(), 1);
    EXPECT_EQ(list()->count(), 10);
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[1]), "X");
    EXPECT_EQ(text()->text(), "X");
    EXPECT_FALSE(addCr()->isChecked());
}

TEST_F(ButtonDefEditor, TypedTextGetsOneCrLfWhileAddCrLfIsTicked)
{
    host.btn[0]->setText("Go");
    open();
    // A caption with an empty text is shown ticked.
    EXPECT_TRUE(addCr()->isChecked());
    focus(text());
    type(text(), "GO NEWS");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "GO NEWS" + CRLF);
    EXPECT_EQ(text()->text(), "GO NEWS");
    addCr()->click();
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "GO NEWS");
    EXPECT_EQ(COMMDESK1::CrLfPosition, "8");
    addCr()->click();
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "GO NEWS" + CRLF);
    EXPECT_EQ(COMMDESK1::CrLfPosition, "0");
}

TEST_F(ButtonDefEditor, UncheckingAddCrLfCutsEverythingFromTheFirstCrLf)
{
    host.btn[2]->setText("AB");
    ButtonDef::setButtonTag(host.btn[2], "A" + CRLF + "B");
    host.btn[0]->setText("First");
    ButtonDef::setButtonTag(host.btn[0], "ONE" + CRLF);
    open();
    // Choosing a button shows its text before the first CR LF; the box and
    // the tick run their handlers, which rewrite the text as shown.
    list()->setCurrentIndex(2);
    EXPECT_EQ(text()->text(), "A");
    EXPECT_TRUE(addCr()->isChecked());
    ButtonDef::setButtonTag(host.btn[2], "A" + CRLF + "B");
    addCr()->click();
    EXPECT_FALSE(addCr()->isChecked());
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[2]), "A");
    EXPECT_EQ(COMMDESK1::CrLfPosition, "2");
}

TEST_F(ButtonDefEditor, AButtonWithCaptionAndNoTextAfterAClearedBoxGetsCrLfAlone)
{
    host.btn[0]->setText("Plain");
    ButtonDef::setButtonTag(host.btn[0], "NOCR");
    host.btn[1]->setText("Empty");
    open();
    EXPECT_FALSE(addCr()->isChecked());
    list()->setCurrentIndex(1);
    EXPECT_TRUE(addCr()->isChecked());
    EXPECT_EQ(text()->text(), "");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[1]), CRLF);
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "NOCR");
    EXPECT_TRUE(host.btn[1]->isDefault());
    EXPECT_FALSE(host.btn[0]->isDefault());
}

TEST_F(ButtonDefEditor, AButtonWithoutCaptionKeepsTheBoxesAndTheNextEditGoesToIt)
{
    host.btn[0]->setText("Weather");
    ButtonDef::setButtonTag(host.btn[0], "GO WEATHER" + CRLF);
    open();
    list()->setCurrentIndex(4);  // Btn_4 has no caption
    EXPECT_EQ(cap()->text(), "Weather");
    EXPECT_EQ(text()->text(), "GO WEATHER");
    EXPECT_TRUE(addCr()->isChecked());
    EXPECT_TRUE(host.btn[0]->isDefault());
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[4]), "");
    focus(text());
    type(text(), "!");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[4]), "GO WEATHER!" + CRLF);
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[0]), "GO WEATHER" + CRLF);
    EXPECT_EQ(host.btn[4]->text(), "");
}

// Buttons chosen in the list with the mouse and the keys; a caption typed
// before the list is clicked reaches the list first.
TEST_F(ButtonDefEditor, ButtonsChosenWithTheMouseAndTheKeys)
{
    host.btn[0]->setText("Weather");
    ButtonDef::setButtonTag(host.btn[0], "GO WEATHER" + CRLF);
    host.btn[3]->setText("Mail");
    ButtonDef::setButtonTag(host.btn[3], "GO MAIL");
    open();
    ChooseWithMouse(list(), 3);
    EXPECT_EQ(list()->currentIndex(), 3);
    EXPECT_EQ(cap()->text(), "Mail");
    EXPECT_EQ(text()->text(), "GO MAIL");
    EXPECT_FALSE(addCr()->isChecked());
    EXPECT_TRUE(host.btn[3]->isDefault());
    EXPECT_FALSE(host.btn[0]->isDefault());

    KeyOn(list(), Qt::Key_Up);  // Btn_2 has no caption: the boxes stay
    EXPECT_EQ(list()->currentIndex(), 2);
    EXPECT_EQ(cap()->text(), "Mail");
    KeyOn(list(), Qt::Key_Home);
    EXPECT_EQ(cap()->text(), "Weather");
    EXPECT_EQ(text()->text(), "GO WEATHER");
    EXPECT_TRUE(addCr()->isChecked());
    EXPECT_TRUE(host.btn[0]->isDefault());

    focus(cap());
    cap()->end(false);
    type(cap(), "X");
    ChooseWithMouse(list(), 3);
    EXPECT_EQ(list()->itemText(0), "1 - WeatherX");
    EXPECT_EQ(host.btn[0]->text(), "WeatherX");
    EXPECT_EQ(list()->currentIndex(), 3);
    EXPECT_EQ(cap()->text(), "Mail");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[3]), "GO MAIL");
}

// A caption is part of its key in the settings file ("2 - caption") and a
// text's "~" stands for its line end there: a typed "=" in a caption or "~"
// in a text is refused with a word and taken out, so what the user sees is
// what the next start shows.
TEST_F(ButtonDefEditor, WhatTheSettingsFileCannotKeepIsRefusedAsTyped)
{
    host.btn[1]->setText("Two");
    ButtonDef::setButtonTag(host.btn[1], "X");
    open();
    list()->setCurrentIndex(1);
    focus(cap());
    key(cap(), Qt::Key_End);
    type(cap(), "=");
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(),
              "A caption cannot hold \"=\" or a line break: the settings file could not keep it.");
    EXPECT_EQ(boxes.asked().last().style, 48);
    EXPECT_EQ(cap()->text(), "Two");
    EXPECT_EQ(host.btn[1]->text(), "Two");
    type(cap(), "b");
    EXPECT_EQ(host.btn[1]->text(), "Twob");
    cap()->setCursorPosition(1);
    cap()->insert("x=y");  // pasted
    EXPECT_EQ(cap()->text(), "Twob");
    EXPECT_EQ(cap()->cursorPosition(), 1);
    EXPECT_EQ(boxes.asked().size(), 2);
    key(cap(), Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return text()->hasFocus(); }, 2000));
    EXPECT_EQ(list()->itemText(1), "2 - Twob");

    key(text(), Qt::Key_End);
    type(text(), "~");
    ASSERT_EQ(boxes.asked().size(), 3);
    EXPECT_TRUE(boxes.lastPrompt().startsWith("A text cannot hold \"~\"")) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(text()->text(), "X");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[1]), "X");
    type(text(), "Y");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[1]), "XY");

    // Saved and read back as shown, without a word.
    COMMDESK1::SaveAppSettings();
    EXPECT_EQ(boxes.asked().size(), 3) << boxes.lastPrompt().toStdString();
    host.btn[1]->setText(QString());
    ButtonDef::setButtonTag(host.btn[1], QString());
    COMMDESK1::LoadAppSettings();
    EXPECT_EQ(host.btn[1]->text(), "Twob");
    EXPECT_EQ(ButtonDef::ButtonTag(host.btn[1]), "XY");
}

TEST_F(ButtonDefEditor, QuitByEnterOrEscHidesAndClearsTheDefaultButton)
{
    host.btn[0]->setText("One");
    host.btn[6]->setText("Seven");
    ButtonDef::setButtonTag(host.btn[6], "7");
    for (int k : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(k);
        dlg = ButtonDef::Instance(&host.window);
        QTimer::singleShot(0, dlg, [&, k] {
            if (dlg->findChild<QComboBox*>("BtnNo")->currentIndex() != 6)
                dlg->findChild<QComboBox*>("BtnNo")->setCurrentIndex(6);
            QLineEdit* t = dlg->findChild<QLineEdit*>("BtnText");
            t->setFocus();
            key(t, k);
        });
        QTimer::singleShot(5000, dlg, [&] { dlg->done(99); });  // never hang
        EXPECT_EQ(dlg->exec(), QDialog::Accepted);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(host.btn[6]->isDefault());
        // The same editor, with its list and choice, on the next opening.
        EXPECT_EQ(ButtonDef::Instance(&host.window), dlg);
        EXPECT_EQ(list()->currentIndex(), 6);
        EXPECT_EQ(cap()->text(), "Seven");
    }
}

}  // namespace
