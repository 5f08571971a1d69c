#include "DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

void ClickButton(QWidget* dialog, const QString& name)
{
    auto* b = Child<QAbstractButton>(dialog, name);
    if (!b)
        return;
    if (b->focusPolicy() & Qt::ClickFocus)
        b->setFocus(Qt::MouseFocusReason);
    b->click();
}

void FocusOn(QWidget* control)
{
    if (control)
        control->setFocus(Qt::TabFocusReason);
}

void PressKey(int key, const QString& text, Qt::KeyboardModifiers mods)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target) {
        ADD_FAILURE() << "no window for the key";
        return;
    }
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(guard, &release);
    }
}

void TypeText(const QString& text)
{
    for (QChar c : text) {
        int key = c.toUpper().unicode();
        PressKey(key, QString(c));
    }
}

void ClickWidget(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

ModalDriver::ModalDriver()
{
    m_timer = new QTimer();
    m_timer->setInterval(5);
    QObject::connect(m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer->start();
}

ModalDriver::~ModalDriver()
{
    delete m_timer;
    EXPECT_TRUE(m_steps.isEmpty()) << "dialogs not met: " << m_steps.size() << " (first "
                                   << (m_steps.isEmpty() ? "" : m_steps.first().name.toStdString()) << ")";
}

void ModalDriver::expect(const QString& objectName, Action action) { m_steps << Step{objectName, std::move(action)}; }

void ModalDriver::poll()
{
    auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!top || !top->isVisible() || top->property("driven").toBool()) {
        // A dialog the test left open for too long is closed, so the test
        // fails instead of hanging.
        if (top && top->isVisible() && ++m_idleTicks > 2000) {
            ADD_FAILURE() << "dialog still open: " << top->objectName().toStdString();
            top->done(QDialog::Rejected);
            m_idleTicks = 0;
        }
        return;
    }
    m_idleTicks = 0;
    top->setProperty("driven", true);
    m_seen << top->objectName() + QLatin1Char(':') + top->windowTitle();
    if (m_steps.isEmpty()) {
        ADD_FAILURE() << "unexpected dialog " << top->objectName().toStdString();
        top->done(QDialog::Rejected);
        return;
    }
    const Step step = m_steps.takeFirst();
    EXPECT_EQ(top->objectName(), step.name);
    top->activateWindow();
    QApplication::setActiveWindow(top);
    // Runs outside this timer, so the action may open further dialogs.
    QPointer<QDialog> dialog(top);
    QTimer::singleShot(0, [dialog, action = step.action] {
        if (dialog)
            action(dialog);
    });
}
