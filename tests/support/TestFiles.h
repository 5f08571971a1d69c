#pragma once
// File and data helpers shared by the tests: writing and reading whole
// files, and reproducible test data.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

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

// Everything below a folder (hidden entries too), as sorted paths relative
// to it.
inline QStringList folderContents(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Appends what the descriptor holds now (a pseudo-terminal's far end, say)
// to into, without waiting for more.
inline void readWhatIsThere(int fd, QByteArray& into)
{
    struct pollfd p {fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        into.append(buf, n);
    }
}

}  // namespace TestFiles
