#include "COMMDESK1.h"
#include "Form1.h"
#include "RodezOdaz.h"
#include "StatusLine.h"
#include "comm/CommControl.h"

#include <gtest/gtest.h>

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
