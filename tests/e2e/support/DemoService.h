#pragma once
// A demonstration installation in a temporary folder, prepared by
// scripts/demo.sh --prepare (program folder with modem table, login
// template, account, system database and the loader stand-in; settings;
// state; the service's archives), the simulated modem and data service on
// it, and the suite's programs started as real processes in it.
#include "SimModem.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class DemoService {
public:
    DemoService();
    ~DemoService();
    // Prepares the folder; false (with the script's output in error())
    // when the preparation failed.
    bool prepare();
    // Starts the simulated service with the prepared configuration, or with
    // the given JSON text instead.
    bool startService(const QString& configJson = QString());
    // The prepared configuration, with the modem answering and the service
    // sending at once (tests wait for nothing they do not check).
    QString quickConfig() const;

    QString home() const { return m_dir.filePath(QStringLiteral("home")) + QLatin1Char('/'); }
    QString settings() const { return m_dir.filePath(QStringLiteral("settings")) + QLatin1Char('/'); }
    QString state() const { return m_dir.filePath(QStringLiteral("state")) + QLatin1Char('/'); }
    QString serviceFolder() const { return m_dir.filePath(QStringLiteral("service")) + QLatin1Char('/'); }
    QString error() const { return m_error; }
    SimModem& modem() { return m_modem; }

    // The environment for a program of the suite: offscreen, this folder's
    // program folder, settings and state, COM1 on the simulated modem.
    QProcessEnvironment environment() const;
    // Points this process at the folder (for the programs run in-process).
    void enter() const;
    // Starts a program of the suite (a name in the build's bin folder), in
    // environment() unless another is given.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& env = QProcessEnvironment()) const;
    // The same, run through a launcher command (such as setpriv with its
    // options) that is given the program's full name and arguments.
    std::unique_ptr<QProcess> startUnder(const QStringList& launcher, const QString& program,
                                         const QStringList& arguments,
                                         const QProcessEnvironment& env = QProcessEnvironment()) const;
    // What the program started last under that name wrote to standard
    // error. Its output goes to files, not pipes: a program it starts on
    // its own (wxload) inherits them and outlives it.
    QString errors(const QString& program) const;
    // Runs a program to its end; false when it did not end in time.
    bool run(QProcess& p, int timeoutMs) const;

    // The loader stand-in's record ("" until it has written one).
    QString wxloadLog() const;
    // Waits for the loader stand-in's record.
    bool waitForWxload(int timeoutMs) const;

private:
    QTemporaryDir m_dir;
    SimModem m_modem;
    QString m_error;
};
