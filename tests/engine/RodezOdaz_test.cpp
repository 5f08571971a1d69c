#include "ReceiveOff.h"
#include "RodezOdaz.h"
#include "StatusSink.h"
#include "comm/CommControl.h"

#include <gtest/gtest.h>

using namespace RodezOdaz;

TEST(ResultMessage, TableAndGaps)
{
    struct { long long code; const char* text; } cases[] = {
        {-102, "Process Canceled By User"},
        {-106, "Timeout Error"},
        {501, "No ports are avaiable"},
        {603, "No port was specified."},
        {5109, "Tried to transfer a file with no protocol set."},
        {1000, "Caller Is Connected"},
        {0, ""}, {901, ""}, {-107, ""}, {5108, ""}, {12345, ""},
    };
    for (auto& c : cases) {
        SetLastResult(c.code);
        EXPECT_EQ(ResultMessage(), QString::fromLatin1(c.text)) << c.code;
    }
}

TEST(ResultMessage, StoredAsSixteenBits)
{
    SetLastResult(65536 + 900);
    EXPECT_EQ(GetLastResult(), 900);
    SetLastResult(0xFFFF);
    EXPECT_EQ(GetLastResult(), -1);
    SetLastResult(false);
    EXPECT_EQ(GetLastResult(), 0);
}

TEST(ShowScriptStatus, TextsAndFallThrough)
{
    QStringList shown;
    StatusSink::SetWriter([&](const QString& t) { shown << t; });
    ShowScriptStatus(5207, "ignored");
    ShowScriptStatus(0, "plain");
    ShowScriptStatus(5202, "login:");
    ShowScriptStatus(5302, "3");
    ShowScriptStatus(4242, "x");
    StatusSink::SetWriter({});
    EXPECT_EQ(shown, (QStringList{"Script: Hanging up", "plain", "Script: Waiting For login:",
                                   "Redial Attempt # 3", ""}));
}

TEST(Caret, ToControl)
{
    struct { const char* in; QString out; } cases[] = {
        {"ATZ^M", QString("ATZ") + QChar(13)},
        {"^m^j", QString(QChar(13)) + QChar(10)},
        {"a^^b", QString("a") + QChar(30) + "b"},
        {"x^1y^ z^@w", "xyzw"},
        {"^[", QString(QChar(27))},
        {"end^", "end^"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(CaretToCtrl(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(Caret, FromControl)
{
    EXPECT_EQ(CtrlToCaret(QString(QChar(13)) + QChar(10)), "^M^J");
    EXPECT_EQ(CtrlToCaret("AT^M"), "AT^M");
    EXPECT_EQ(CtrlToCaret(QString("a") + QChar(0) + "b"), QString("a") + QChar(0) + "b");
    const QString in = QString("x") + QChar(27);
    EXPECT_EQ(CtrlToCaret(in), "x^[");
    EXPECT_EQ(in, QString("x") + QChar(27));
}

TEST(Settings, Split)
{
    struct { const char* in; bool ok; const char *baud, *par, *data, *stop; } cases[] = {
        {"2400,N,8,1", true, "2400", "N", "8", "1"},
        {"9600,e,7,1", true, "9600", "E", "7", "1"},
        {"9600,N,8,1.5", true, "9600", "N", "8", "1.5"},
        {"9600,N,8,1.0", false, "9600", "N", "8", "1.0"},
        {"9600,N,8,", false, "9600", "N", "8", ""},
        {"1234,N,8,1", false, "1234", "-", "-", "-"},
        {"2400,X,8,1", false, "2400", "X", "-", "-"},
        {"2400,N,9,1", false, "2400", "N", "9", "-"},
    };
    for (auto& c : cases) {
        QString b = "-", p = "-", d = "-", s = "-";
        EXPECT_EQ(SplitSettings(c.in, b, p, d, s), c.ok) << c.in;
        EXPECT_EQ(b, c.baud) << c.in;
        EXPECT_EQ(p, c.par) << c.in;
        EXPECT_EQ(d, c.data) << c.in;
        EXPECT_EQ(s, c.stop) << c.in;
    }
    QString b = "-", p = "-", d = "-", s = "-";
    EXPECT_FALSE(SplitSettings("2400 N 8 1", b, p, d, s));
    EXPECT_EQ(b + p + d + s, "----");
}

TEST(Settings, Make)
{
    QString out = "old";
    QString parity = "e";
    EXPECT_TRUE(MakeSettings(out, "19200", parity, "8", "1"));
    EXPECT_EQ(out, "19200,E,8,1");
    EXPECT_EQ(parity, "E");
    out = "old";
    parity = "n";
    EXPECT_FALSE(MakeSettings(out, "19200 ", parity, "8", "1"));
    EXPECT_EQ(out, "old");
    EXPECT_FALSE(MakeSettings(out, "19200", parity, "8", "3"));
    EXPECT_EQ(out, "old");
}

TEST(Recorder, StepsAppendInOrder)
{
    RecordedSteps.clear();
    RecordScriptStep("SEND", "ATZ^M");
    RecordScriptStep("WAITFOR", "OK");
    ASSERT_EQ(RecordedSteps.size(), 2);
    EXPECT_EQ(RecordedSteps[0].first, "SEND");
    EXPECT_EQ(RecordedSteps[1].second, "OK");
    RecordedSteps.clear();
}

TEST(Constants, Init)
{
    InitCommConstants();
    EXPECT_EQ(CRLF, QString("\r\n"));
    EXPECT_EQ(EscChar, QString(QChar(27)));
    EXPECT_EQ(ConstantsReady, -1);
}

// A routine working on a control's line marks it in use while it runs;
// uses nest, and each control has its own mark.
TEST(LineUse, MarksTheLineWhileARoutineRunsAndNests)
{
    CommControl one;
    CommControl other;
    EXPECT_FALSE(LineInUse(&one));
    {
        const ReceiveOff off(&one);  // what the waits, the modem operations and a script hold
        EXPECT_TRUE(LineInUse(&one));
        EXPECT_FALSE(LineInUse(&other));
        {
            LineUse dial(&one);  // a dial around them
            LineUse again(&one);
            again.release();
            again.release();  // once only
            EXPECT_TRUE(LineInUse(&one));
        }
        EXPECT_TRUE(LineInUse(&one));
    }
    EXPECT_FALSE(LineInUse(&one));
    ReceiveOff script(&one);
    script.restore();  // a script run ends before its STOP handler runs
    EXPECT_FALSE(LineInUse(&one));
    EXPECT_FALSE(LineInUse(nullptr));
}
