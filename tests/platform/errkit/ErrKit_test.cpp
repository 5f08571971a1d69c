#include "TestEnv.h"
#include "errkit/ErrKit.h"
#include "errkit/RunError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct StateDir {
    QTemporaryDir dir;
    StateDir() { qputenv("STORMEYE_STATE", dir.path().toLocal8Bit()); }
    ~StateDir() { qunsetenv("STORMEYE_STATE"); }
    QString log() const
    {
        QFile f(ErrKit::LogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};
}  // namespace

TEST(ErrKit, LogsEntriesExitsAndErrorsInTheStateFolder)
{
    StateDir state;
    BoxAnswers boxes;
    EXPECT_TRUE(ErrKit::LogPath().startsWith(state.dir.path()));
    ErrKitPush(QStringLiteral("pageoutfunctions"), QStringLiteral("Sub ShowPrinter"), QString());
    boxes.answer(MsgBox::IdIgnore);
    EXPECT_EQ(ErrKitError(QStringLiteral("pageoutfunctions"), QStringLiteral("Sub ShowPrinter"),
                          RunError(482, QStringLiteral("Printer error"))),
              ErrKit::Continue);
    ErrKitPop(QStringLiteral("pageoutfunctions"), QStringLiteral("Sub ShowPrinter"), QString());
    const QStringList lines = state.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("ENTER pageoutfunctions/Sub ShowPrinter")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("ERROR 482 \"Printer error\" in pageoutfunctions/Sub ShowPrinter: continue")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("EXIT pageoutfunctions/Sub ShowPrinter")));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("Printer error")));
    EXPECT_EQ(boxes.asked()[0].style, MsgBox::AbortRetryIgnore | MsgBox::Critical);
}

TEST(ErrKit, DialogAnswersRepeatContinueOrLeave)
{
    StateDir state;
    BoxAnswers boxes;
    const struct { int box; int answer; } cases[] = {
        {MsgBox::IdRetry, ErrKit::Repeat},
        {MsgBox::IdIgnore, ErrKit::Continue},
        {MsgBox::IdAbort, ErrKit::Leave},
        {MsgBox::IdCancel, ErrKit::Leave},  // closed without a choice
    };
    for (const auto& c : cases) {
        boxes.answer(c.box);
        EXPECT_EQ(ErrKitError(QStringLiteral("m"), QStringLiteral("p"), RunError(5, QStringLiteral("x"))), c.answer);
    }
}
