#pragma once
// The serial control on one end of two joined pseudo-terminals (the xfer
// tool's relay), a real peer on the other: the steps of event 100 as the
// program sees them, the "Preparing File" hand-over, cancel, lost carrier.
#include "comm/CommControl.h"
#include "DoEvents.h"
#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

// Reaches the control's private hooks.
class CommControlTestSeam {
public:
    static void carrierChanged(CommControl& c, bool on) { c.carrierChanged(on); }
};

namespace ControlPeers {

using TestFiles::writeFile;
using TestFiles::readFile;

inline QByteArray randomBytes(int n, quint32 seed)
{
    return TestFiles::xorshiftBytes(n, seed);
}

struct ControlTest : ::testing::Test {
    QProcess relay, peer;
    QString ourEnd, peerEnd;
    QTemporaryDir src, dst;
    CommControl comm;
    QList<short> steps;                  // XferStatus at each event 100 (repeats folded)
    QList<short> events;                 // every event, in order
    std::function<void()> onPrepare;     // runs inside step 2
    std::function<void(short)> onStep;

    void SetUp() override
    {
        QObject::connect(&comm, &CommControl::OnComm, [this] {
            events << comm.CommEvent();
            if (comm.CommEvent() != CommControl::comEvXferStatus)
                return;
            const short s = comm.XferStatus();
            if (steps.isEmpty() || steps.last() != s)
                steps << s;
            if (s == 2 && onPrepare)
                onPrepare();
            if (onStep)
                onStep(s);
        });
    }
    void TearDown() override
    {
        if (comm.PortOpen())
            comm.setPortOpen(false);
        for (QProcess* p : {&peer, &relay}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    void openLine(const QStringList& relayArgs = {})
    {
        relay.start(BinDir() + "/xfer", QStringList{"relay"} + relayArgs);
        ASSERT_TRUE(relay.waitForStarted(5000) && relay.waitForReadyRead(5000));
        const QList<QByteArray> ends = relay.readLine().trimmed().split(' ');
        ASSERT_EQ(ends.size(), 2);
        ourEnd = QString::fromLocal8Bit(ends[0]);
        peerEnd = QString::fromLocal8Bit(ends[1]);
        comm.setDevicePath(ourEnd);
        ASSERT_TRUE(comm.setSettings("115200,N,8,1"));
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    }
    void startPeer(const QString& program, const QStringList& args, const QString& dir)
    {
        peer.setWorkingDirectory(dir);
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(program, args);
        ASSERT_TRUE(peer.waitForStarted(5000));
    }
    // A peer that talks on its standard input and output, both on the line.
    void startStdioPeer(const QString& program, const QStringList& args, const QString& dir)
    {
        peer.setWorkingDirectory(dir);
        peer.setStandardInputFile(peerEnd);
        peer.setStandardOutputFile(peerEnd);
        peer.start(program, args);
        ASSERT_TRUE(peer.waitForStarted(5000));
    }
    // Waits until the transfer ended (XferStatus 0 or -1 after it ran).
    bool waitEnd(int ms = 30000)
    {
        return WaitUntil([&] { return !comm.XferActive() && !steps.isEmpty() && steps.last() <= 0; }, ms);
    }
    bool waitPeer(int ms = 15000)
    {
        return WaitUntil([&] { return peer.state() == QProcess::NotRunning; }, ms);
    }
};

}  // namespace ControlPeers
