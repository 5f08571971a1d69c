#pragma once
// What a program's status line shows, read from outside through the
// accessibility interface (AT-SPI) as a screen reader reads it: a session
// bus of the test's own, and a listener that reports each new text.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class StatusWatch {
public:
    ~StatusWatch();
    // Starts the bus and the listener; false when dbus-daemon, the listener
    // or python3's pyatspi is missing, or they did not start.
    bool start(const QProcessEnvironment& env);
    // The environment for the program under test: the bus, accessibility on.
    QProcessEnvironment environment(QProcessEnvironment env) const;
    // Every text the status line took so far, in order.
    QStringList texts();
    // Waits until the status line took exactly this text.
    bool waitFor(const QString& text, int timeoutMs);

private:
    QTemporaryDir m_runtime;  // the accessibility bus's socket, apart from a desktop's
    std::unique_ptr<QProcess> m_bus, m_listener;
    QString m_address;
    QByteArray m_pending;
    QStringList m_texts;
};
