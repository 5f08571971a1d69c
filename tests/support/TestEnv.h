#pragma once
// Test helpers: a temporary program folder and settings folder per test,
// and scripted answers for message boxes.
#include "MsgBox.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Points STORMEYE_HOME and STORMEYE_SETTINGS at fresh temporary folders
// (with data, temp and database below the program folder) for the life of
// the object, and puts the old values back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString home() const;      // ends with "/"
    QString settings() const;  // ends with "/"
    QString path(const QString& relative) const { return home() + relative; }
    // Writes a file below the program folder; returns its full path.
    QString writeFile(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_settings;
    QByteArray m_oldHome, m_oldSettings;
    bool m_hadHome, m_hadSettings;
};

// Answers message and input boxes from a queue and keeps what was asked.
class BoxAnswers {
public:
    BoxAnswers();
    ~BoxAnswers();
    // Next answer for a message box (IdOK when the queue is empty).
    void answer(int code) { m_answers << code; }
    // Next answer for an input box.
    void input(const QString& text, int code = MsgBox::IdOK) { m_inputs << qMakePair(text, code); }
    const QList<MsgBox::Request>& asked() const { return m_asked; }
    QString lastPrompt() const { return m_asked.isEmpty() ? QString() : m_asked.last().prompt; }

private:
    QList<int> m_answers;
    QList<QPair<QString, int>> m_inputs;
    QList<MsgBox::Request> m_asked;
};

// The folder of the built executables (tools and programs).
QString BinDir();
// The checkout's top folder.
QString SourceDir();
