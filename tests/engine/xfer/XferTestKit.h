#pragma once
// Helpers for the transfer dialog tests: drive a modal dialog from a timer,
// collect status texts and answer the file dialog.
#include "MWXfer.h"
#include "StatusSink.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Runs act against the dialog once it is showing, while show() (which opens
// it modally) runs. A dialog still open two seconds later is closed so no
// test can hang, and the test fails.
inline void WhileModal(QDialog* dialog, const std::function<void()>& show, const std::function<void()>& act)
{
    bool acted = false;
    QTimer::singleShot(0, dialog, [&] {
        acted = true;
        act();
    });
    auto guard = std::make_shared<bool>(false);
    QTimer::singleShot(2000, dialog, [dialog, guard] {
        if (!*guard && dialog->isVisible()) {
            ADD_FAILURE() << "dialog still open";
            dialog->done(QDialog::Rejected);
        }
    });
    show();
    *guard = true;
    EXPECT_TRUE(acted);
}

template <class T>
T* Child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

inline void Click(QWidget* w, const char* name)
{
    if (auto* b = Child<QAbstractButton>(w, name))
        b->click();
}

// Collects the engine's status texts for the life of the object.
class StatusLog {
public:
    StatusLog() { StatusSink::SetWriter([this](const QString& t) { texts << t; }); }
    ~StatusLog() { StatusSink::SetWriter({}); }
    QStringList texts;
};

// Answers GetFileName's file dialog and keeps what it was asked.
class FileAnswers {
public:
    FileAnswers()
    {
        MWXfer::SetFileResponder([this](const MWXfer::FileRequest& r) -> std::optional<QStringList> {
            asked << r;
            if (answers.isEmpty())
                return std::nullopt;  // no answer queued: Cancel
            return answers.takeFirst();
        });
    }
    ~FileAnswers() { MWXfer::SetFileResponder({}); }
    void answer(const QStringList& files) { answers << std::optional<QStringList>(files); }
    void cancel() { answers << std::optional<QStringList>(); }
    QList<std::optional<QStringList>> answers;
    QList<MWXfer::FileRequest> asked;
};
