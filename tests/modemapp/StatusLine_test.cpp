#include "COMMDESK1.h"
#include "Form1.h"
#include "RodezOdaz.h"
#include "StatusLine.h"
#include "SimModem.h"
#include "comm/CommControl.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the paints of a widget.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs what the event loop has queued, a few rounds: a repaint that asked
// for another would go on for ever.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Shows the window and waits for its first paint.
void showAndPaint(Form1& form, PaintCount& count)
{
    form.installEventFilter(&count);
    form.SizeMainWindow();
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return count.paints > 0; }, 5000));
    settle();
}

}  // namespace

TEST(ShowStatus, EmptyTextReprintsPreviousOnce)
{
    Form1 form;
    StatusLine* line = form.Status();
    COMMDESK1::ShowStatus("Dialing");
    EXPECT_EQ(line->shownText(), " Dialing");
    COMMDESK1::ShowStatus("");
    EXPECT_EQ(line->shownText(), " Dialing");
    COMMDESK1::ShowStatus("");
    EXPECT_EQ(line->shownText(), " ");
}

TEST(ShowStatus, EngineStatusReachesTheLine)
{
    Form1 form;
    RodezOdaz::ShowScriptStatus(5301, "555-1234");
    EXPECT_EQ(form.Status()->shownText(), " Dialing 555-1234");
    RodezOdaz::ShowScriptStatus(9999, "x");  // unknown code: previous text again
    EXPECT_EQ(form.Status()->shownText(), " Dialing 555-1234");
}

TEST(Form1, LayoutStatusAboveButtonBar)
{
    Form1 form;
    form.show();
    form.SizeMainWindow();
    EXPECT_EQ(form.Status()->geometry().bottom() + 1, form.BBar()->geometry().top());
    EXPECT_EQ(form.Comm1()->geometry().bottom() + 1, form.Status()->geometry().top());
    EXPECT_EQ(form.BBar()->height(), 36);
    EXPECT_EQ(form.Status()->height(), 17);
    EXPECT_NE(form.findChild<QWidget*>("Command1"), nullptr);
    EXPECT_NE(form.findChild<QWidget*>("hangu"), nullptr);
}

// The start-up sizes the window before it is shown.
TEST(Form1, SizedBeforeItIsShown)
{
    Form1 form;
    form.Comm1()->setRows(10);
    form.Comm1()->setColumns(100);
    form.SizeMainWindow();
    form.show();
    EXPECT_EQ(form.Comm1()->width(), form.centralWidget()->width());
    EXPECT_EQ(form.Comm1()->geometry().bottom() + 1, form.Status()->geometry().top());
    EXPECT_EQ(form.BBar()->geometry().bottom() + 1, form.centralWidget()->height());
}

// A repaint of the window (it was resized) shows the last status text
// again; a second one without a new text in between leaves the line blank.
TEST(FormPaint, ARepaintShowsTheLastTextAgainAndASecondOneABlankLine)
{
    Form1 form;
    PaintCount count;
    showAndPaint(form, count);
    StatusLine* line = form.Status();
    COMMDESK1::ShowStatus("Dialing");
    settle();
    EXPECT_EQ(COMMDESK1::StatusText, "Dialing");  // the status line's own repaint is no repaint of the window
    form.resize(form.width() + 20, form.height());
    EXPECT_TRUE(WaitUntil([&] { return COMMDESK1::StatusText.isEmpty(); }, 5000));
    EXPECT_EQ(line->shownText(), " Dialing");
    form.resize(form.width() + 20, form.height());
    EXPECT_TRUE(WaitUntil([&] { return line->shownText() == " "; }, 5000)) << line->shownText().toStdString();
}

// The repaint does not call for another (the status line it writes is
// drawn on its own), and browsing the menus is no repaint of the window.
TEST(FormPaint, NoRepaintLoopAndNoneFromTheMenus)
{
    Form1 form;
    PaintCount count;
    showAndPaint(form, count);
    COMMDESK1::ShowStatus("Dialing");
    form.resize(form.width() + 20, form.height());
    ASSERT_TRUE(WaitUntil([&] { return COMMDESK1::StatusText.isEmpty(); }, 5000));
    const int afterRepaint = count.paints;
    settle();
    EXPECT_EQ(count.paints, afterRepaint);

    COMMDESK1::ShowStatus("Online");
    QMenuBar* bar = form.menuBar();
    for (const char* name : {"MenuFile", "MenuEdit", "MenuComm"}) {
        QAction* title = form.findChild<QMenu*>(name)->menuAction();
        QTest::mouseMove(bar, bar->actionGeometry(title).center());
        settle();
    }
    QAction* file = form.findChild<QMenu*>("MenuFile")->menuAction();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    settle();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    if (bar->hasFocus())
        QTest::keyClick(bar, Qt::Key_Escape);
    settle();
    EXPECT_EQ(COMMDESK1::StatusText, "Online");
    EXPECT_EQ(form.Status()->shownText(), " Online");
}
