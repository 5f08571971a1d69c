#pragma once
// Helpers for the phone book tests: settings files written in the test,
// modal windows driven by control name, and the engine state reset.
#include "COMMCTRL.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "StatusSink.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

template <class T>
T* Child(QWidget* w, const char* name)
{
    T* c = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name;
    return c;
}

inline void Click(QWidget* w, const char* name)
{
    if (auto* b = Child<QAbstractButton>(w, name))
        b->click();
}

// Runs 'action' on the modal window named 'name' once it is the active modal
// window. A window that does not come within 20 seconds fails the test, and
// the modal window then showing is closed so the test does not hang.
inline void WhenModal(const char* name, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    const QString wanted = QString::fromLatin1(name);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == wanted && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(w);
        } else if (clock->elapsed() > 20000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal window " << name;
            if (w)
                w->close();
        }
    });
    timer->start(5);
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The settings file of the program under test, in the TempHome folder.
inline QString IniFile() { return COMMCTRL::IniPath(); }

// Collects the engine's status texts for the life of the object.
class StatusLog {
public:
    StatusLog() { StatusSink::SetWriter([this](const QString& t) { texts << t; }); }
    ~StatusLog() { StatusSink::SetWriter({}); }
    QStringList texts;
};
