// The developer tool vtreplay: a fixture's bytes give the fixture's screen;
// --attributes adds the cell block; bad arguments are refused.
#include "VtFixtures.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {
QByteArray run(const QStringList& args, int* code = nullptr)
{
    QProcess p;
    p.start(BinDir() + QStringLiteral("/vtreplay"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    if (code)
        *code = p.exitCode();
    return p.readAllStandardOutput();
}
}  // namespace

TEST(Vtreplay, FirstScreenOfEachMenu)
{
    for (const vtfixtures::Menu& m : vtfixtures::loadMenus()) {
        const QString file = vtfixtures::fixtureDir() + m.screens.front().name + QStringLiteral(".in");
        const QByteArray out = run({QStringLiteral("--emulation"), QStringLiteral("vt100"), QStringLiteral("--rows"),
                                    QStringLiteral("24"), QStringLiteral("--columns"), QStringLiteral("80"), file});
        EXPECT_EQ(out.toStdString(), m.screens.front().expected) << m.name.toStdString();
    }
}

TEST(Vtreplay, AttributesBlockAndCursor)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.ans"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x1b[1;33;44mAB\x1b[0m C");
    f.close();
    const QByteArray out = run({QStringLiteral("--emulation"), QStringLiteral("ansi"), QStringLiteral("--rows"),
                                QStringLiteral("2"), QStringLiteral("--columns"), QStringLiteral("6"),
                                QStringLiteral("--attributes"), file});
    EXPECT_EQ(out, QByteArray("AB C\n\n611 611\n\ncursor 1 5\n"));
    int code = 0;
    run({QStringLiteral("--emulation"), QStringLiteral("vt220"), file}, &code);
    EXPECT_EQ(code, 2);
}
