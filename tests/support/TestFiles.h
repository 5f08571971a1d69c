#pragma once
// File and data helpers shared by the tests: writing and reading whole
// files, and reproducible test data.
#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

namespace TestFiles {

// Writes bytes to path; a file that cannot be opened fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// n bytes from a seeded QRandomGenerator (the low byte of each number).
inline QByteArray randomBytes(qint64 n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        b[i] = static_cast<char>(rng.generate() & 0xFF);
    return b;
}

// n bytes from a seeded xorshift generator (the top byte of each number).
inline QByteArray xorshiftBytes(int n, quint32 seed)
{
    QByteArray b(n, 0);
    quint32 x = 2463534242u + seed;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

// Every byte value 0..255 in order, `times` times over.
inline QByteArray everyByte(int times)
{
    QByteArray b;
    for (int t = 0; t < times; ++t)
        for (int c = 0; c < 256; ++c)
            b.append(static_cast<char>(c));
    return b;
}

// What an Xmodem receiver keeps: the file padded with ^Z to whole blocks.
inline QByteArray padded(const QByteArray& b)
{
    QByteArray p = b;
    if (p.size() % 128)
        p.append(QByteArray(128 - p.size() % 128, '\x1a'));
    return p;
}

}  // namespace TestFiles
