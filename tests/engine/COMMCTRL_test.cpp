#include "COMMCTRL.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace COMMCTRL;

TEST(CleanString, Cases)
{
    struct { QString in, out; } cases[] = {
        {QString("ATZ") + QChar(13) + QChar(0), "ATZ"},
        {"AT&F~ATZ~", "AT&F ATZ"},
        {"     ", ""},
        {"", ""},
        {"\tATZ  ", "\tATZ"},
        {QString("A") + QChar(0) + "B", "A B"},
        {"  ~ATZ", "ATZ"},
    };
    for (auto& c : cases)
        EXPECT_EQ(CleanString(c.in), c.out) << c.in.toStdString();
}

TEST(CenterForm, Arithmetic)
{
    EXPECT_EQ(CenteredOffset(15360, 9810), 2775);
    EXPECT_EQ(CenteredOffset(100, 115), -7);   // -15 halves toward zero
    EXPECT_EQ(CenteredOffset(0, 0.5), 0);      // -0.5 rounds to even (0)
    EXPECT_EQ(CenteredOffset(0, 1.5), -1);     // -1.5 rounds to -2, halves to -1
    EXPECT_LT(CenteredOffset(9000, 12000), 0);  // wider than the screen
}

TEST(CenterForm, MovesWindow)
{
    QWidget w;
    w.resize(200, 100);
    CenterForm(&w);
    const QRect screen = w.screen()->geometry();
    EXPECT_NEAR(w.frameGeometry().x(), (screen.width() - w.frameGeometry().width()) / 2, 1);
    EXPECT_NEAR(w.frameGeometry().y(), (screen.height() - w.frameGeometry().height()) / 2, 1);
}

TEST(GetIniFileName, CutAtFirstDot)
{
    EXPECT_EQ(GetIniFileName("nmbrterm"), "nmbrterm.INI");
    EXPECT_EQ(GetIniFileName("nmbr.term.exe"), "nmbr.INI");
    const QStringList args = QCoreApplication::arguments();
    QString exe = args.first().section('/', -1);
    EXPECT_EQ(GetIniFileName(), exe.section('.', 0, 0) + ".INI");
}
