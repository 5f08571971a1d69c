#pragma once
// Two transfer engines joined back to back in memory, with a clock driven
// by hand and an optional noisy line: each direction can corrupt or drop
// bytes at a set rate. Files are real files in temporary folders.
#include "TestFiles.h"
#include "transfer/XferEngine.h"
#include "transfer/XferFileHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace EnginePairTest {

using TestFiles::readFile;

inline void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

inline QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, 0);
    QRandomGenerator g(seed);
    for (char& c : b)
        c = static_cast<char>(g.bounded(256));
    return b;
}

// The file set of the interop tests: sizes around the block edges, random
// data, every byte value, a name with blanks.
inline QList<std::pair<QString, QByteArray>> fileSet(int bigSize = 100 * 1024)
{
    QByteArray every;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i)
            every += static_cast<char>(i);
    return {
        {"empty.bin", QByteArray()},
        {"one.bin", QByteArray("\x7f")},
        {"b127.bin", randomBytes(127, 1)},
        {"b128.bin", randomBytes(128, 2)},
        {"b1023.bin", randomBytes(1023, 3)},
        {"b1024.bin", randomBytes(1024, 4)},
        {"b1025.bin", randomBytes(1025, 5)},
        {"every byte.bin", every},
        {"random.bin", randomBytes(bigSize, 6)},
    };
}

// One side: a file host on a folder and the statuses it saw.
struct Side {
    QTemporaryDir dir;
    Xfer::FileHost host;
    QList<int> steps;
    std::function<Xfer::Answer(Xfer::IncomingFile&, QString&)> prepare;
    Side()
    {
        host.setReceiveFolder(dir.path());
        host.onStatus = [this](Xfer::Status s) { steps << int(s); };
        host.onPrepare = [this](Xfer::IncomingFile& f, QString& p) {
            steps << int(Xfer::PreparingFile);
            return prepare ? prepare(f, p) : Xfer::Answer::Receive;
        };
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
};

struct Line {
    int rate = 0;       // one error per `rate` bytes on average, 0 for none
    quint32 seed = 1;
    qint64 bytes = 0;   // bytes that went over
    int errors = 0;
    QByteArray* tap = nullptr;   // gets a copy of what was sent, before the noise
    QByteArray pass(const QByteArray& in, QRandomGenerator& g)
    {
        bytes += in.size();
        if (tap)
            tap->append(in);
        if (rate <= 0)
            return in;
        QByteArray out;
        out.reserve(in.size());
        for (char c : in) {
            if (g.bounded(rate) == 0) {
                ++errors;
                if (g.bounded(2) == 0)
                    continue;  // dropped
                c = static_cast<char>(c ^ (1 << g.bounded(8)));
            }
            out += c;
        }
        return out;
    }
};

// Runs a and b until both end or the clock passes limitMs. A step moves
// the bytes each side has produced to the other; when nothing moves the
// clock goes on by 50 ms, or with whenDue to the next time-out an engine
// names (as the driver ticks them); then on a clean line neither may be
// waiting for bytes that will not come. Returns the simulated time taken.
inline qint64 run(Xfer::Engine& a, Xfer::Engine& b, Line& ab, Line& ba, qint64 limitMs = 600000,
                  const std::function<void(qint64)>& each = nullptr, bool whenDue = false)
{
    QRandomGenerator g1(ab.seed), g2(ba.seed + 17);
    qint64 now = 0;
    a.start(now);
    b.start(now);
    while (!(a.finished() && b.finished()) && now < limitMs) {
        bool moved = false;
        QByteArray x = a.takeOutput();
        if (!x.isEmpty()) {
            moved = true;
            x = ab.pass(x, g1);
            if (!b.finished() && !x.isEmpty())
                b.feed(x, now);
        }
        QByteArray y = b.takeOutput();
        if (!y.isEmpty()) {
            moved = true;
            y = ba.pass(y, g2);
            if (!a.finished() && !y.isEmpty())
                a.feed(y, now);
        }
        if (each)
            each(now);
        if (!moved && whenDue && (a.streaming() || b.streaming())) {
            now += 1;
            for (Xfer::Engine* e : {&a, &b})
                if (!e->finished())
                    e->tick(now, 0);
        } else if (!moved && whenDue) {
            qint64 due = limitMs;
            for (Xfer::Engine* e : {&a, &b}) {
                if (e->finished())
                    continue;
                if (ab.rate == 0 && ba.rate == 0) {
                    EXPECT_LE(e->awaiting(), 1) << "at " << now;
                }
                due = std::min(due, e->nextTick(now));
            }
            now = std::max(now + 1, due);
            for (Xfer::Engine* e : {&a, &b})
                if (!e->finished())
                    e->tick(now, 0);
        } else if (!moved) {
            now += 50;
            if (!a.finished())
                a.tick(now, 0);
            if (!b.finished())
                b.tick(now, 0);
        }
    }
    return now;
}

}  // namespace EnginePairTest
