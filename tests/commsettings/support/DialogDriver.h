#pragma once
// Drives modal dialogs from a test, by object name, as a user would: the
// test queues what to do with each dialog as it comes up (in order), then
// calls the operation that shows them. Keys go to the focused control.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

class QAbstractButton;

template <class T>
T* Child(QWidget* w, const QString& name)
{
    T* c = w ? w->findChild<T*>(name) : nullptr;
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// Clicks a button as the mouse does (the button takes the focus first).
void ClickButton(QWidget* dialog, const QString& name);
// Moves the focus to a control as a user's click or Tab would.
void FocusOn(QWidget* control);
// A key pressed on the focused control of the active window.
void PressKey(int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier);
// Characters typed one by one.
void TypeText(const QString& text);
// A left click (press and release) on a widget's middle.
void ClickWidget(QWidget* w);

class ModalDriver {
public:
    using Action = std::function<void(QDialog*)>;
    ModalDriver();
    ~ModalDriver();
    // The next modal dialog must be named objectName; the action runs once
    // it is shown and active. Actions should close it, unless a later step
    // expects it to stay.
    void expect(const QString& objectName, Action action);
    // Every dialog the driver met, in order, with the title it showed.
    const QStringList& seen() const { return m_seen; }
    // True when every queued action ran.
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll();
    struct Step {
        QString name;
        Action action;
    };
    QList<Step> m_steps;
    QStringList m_seen;
    QDialog* m_current = nullptr;
    class QTimer* m_timer = nullptr;
    int m_idleTicks = 0;
};

// Readable QStrings in test failures.
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
