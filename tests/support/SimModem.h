#pragma once
// Starts the simulated modem and data service (tools/simmodem) for a test:
// a Hayes modem on a pseudo-terminal, with a line-state file that the
// preloaded modem-line library (tools/tiocmshim) answers the TIOCM ioctls
// from. The simulator ends when the object goes.
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SimModem {
public:
    SimModem();
    ~SimModem();
    // Starts the simulator with a JSON configuration (see tools/simmodem)
    // and waits for its device. False when it did not start.
    bool start(const QString& configJson = QString(), const QStringList& extraArgs = {});
    QString device() const { return m_device; }
    // A line for the simulator's control channel ("ring 3", "hangup", ...).
    void command(const QString& line);
    // Waits (running the event loop) until the simulator has carried out
    // every command sent before, so that a line set by "carrier on" is set
    // before the test opens the port.
    bool sync(int timeoutMs = 5000);
    // Waits (running the event loop) for the next report line, not yet
    // taken, that starts with the prefix; takes it and returns true.
    bool waitReport(const QString& prefix, int timeoutMs = 5000);
    // The report line taken last by waitReport.
    QString lastReport() const { return m_last; }
    // True when a report starting with the prefix has arrived (taken or not).
    bool hasReport(const QString& prefix) const;
    QStringList reports() const { return m_reports; }
    // Ends the simulator now.
    void stop();

    // True when the modem-line library is preloaded into this process.
    static bool lineShimLoaded();

private:
    void readReports();
    std::unique_ptr<QProcess> m_proc;
    QString m_device;
    QStringList m_reports;
    QList<bool> m_taken;
    int m_syncs = 0;
    QString m_last;
    QByteArray m_partial;
};

// Runs the event loop (blocking on events or short timers) until the
// condition holds or the time is up; returns the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

// Reads a started program's standard output until its first line is whole,
// the program ends or the time is up; that line without its line end, or
// an empty text when no whole line came.
QByteArray WaitForFirstLine(QProcess& program, int timeoutMs);
