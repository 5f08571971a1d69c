// Drag-and-drop on the schedule window, driven through the Qt drag and
// mouse events its controls receive from the window system.
#include "SlotFormTestSupport.h"

namespace {

const QColor Grey(0xC0, 0xC0, 0xC0);
const QColor Cyan(0x00, 0xFF, 0xFF);

TEST_F(SlotFormTest, KindDroppedOnARowSetsItsEventOnAnyColumn)
{
    ASSERT_TRUE(start());
    const int row = rowOf(QStringLiteral("03:00"));
    for (int column : {0, 1, 2, 3, 4}) {
        SLOTPLAN1::RetrieveEvents[row].clear();
        pressKind(0);
        EXPECT_TRUE(form->Dragging());
        EXPECT_EQ(form->DragKind(), 1);
        EXPECT_EQ(form->DragPanelIndex(), 0);
        EXPECT_EQ(kindColor(0), Cyan);
        EXPECT_EQ(form->DragIcon(form->kindframe(0)).cacheKey(),
                  child<QLabel>("DragArrow")->pixmap().cacheKey());
        dropOn(viewport(), cellCenter(row, column));
        EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row], QStringLiteral("Data: ")) << column;
        EXPECT_FALSE(form->Dragging());
        EXPECT_EQ(kindColor(0), Grey);
        EXPECT_EQ(grid()->currentIndex().row(), row);
        EXPECT_EQ(grid()->currentIndex().column(), column);
    }
    // Sat Photo on the same row replaces it.
    pressKind(2);
    EXPECT_EQ(kindColor(2), Cyan);
    dropOn(viewport(), cellCenter(row, 3));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row], QStringLiteral("Sat Photo: "));
    EXPECT_EQ(grid()->model()->index(row, 3).data().toString(), QStringLiteral("Sat Photo: "));
    EXPECT_EQ(kindColor(2), Grey);
}

TEST_F(SlotFormTest, CurrentRowFollowsTheNewEventOverTheGrid)
{
    ASSERT_TRUE(start());
    pressKind(0);
    drag(viewport(), QEvent::DragEnter, cellCenter(2, 3));
    EXPECT_TRUE(drag(viewport(), QEvent::DragMove, cellCenter(9, 3)));
    EXPECT_EQ(grid()->currentIndex().row(), 9);
    EXPECT_EQ(form->DropRow(), 9);
    EXPECT_EQ(form->DropCol(), 0);
    drag(viewport(), QEvent::DragLeave);
    drag(child<QWidget>("centralwidget"), QEvent::DragEnter);
    drag(child<QWidget>("centralwidget"), QEvent::Drop);
    EXPECT_FALSE(form->Dragging());
    for (int i = 0; i < SLOTPLAN1::RowCount; ++i)
        EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[i].isEmpty());
}

TEST_F(SlotFormTest, DropsOutsideTheRowsChangeNothing)
{
    ASSERT_TRUE(start());
    form->resize(800, 900);
    DoEvents::Yield();
    trigger("h1");  // 24 rows: empty grid area below the last row
    const QRect last = grid()->visualRect(form->model()->index(23, 3));
    ASSERT_LT(last.bottom() + 5, viewport()->height()) << "the window must show all 24 rows";
    pressKind(0);
    dropOn(viewport(), QPoint(last.center().x(), last.bottom() + 5));
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(0), Grey);

    pressKind(2);
    dropOn(grid()->horizontalHeader(), QPoint(grid()->columnViewportPosition(3) + 5, 5));
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(2), Grey);

    pressKind(0);
    dropOn(child<QWidget>("option3d1"));  // window background and options end the drag
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(0), Grey);
    for (int i = 0; i < SLOTPLAN1::RowCount; ++i)
        EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[i].isEmpty()) << i;
}

TEST_F(SlotFormTest, GridEventDraggedToTheTrashIsRemoved)
{
    ASSERT_TRUE(start());
    const int row = rowOf(QStringLiteral("03:00"));
    SLOTPLAN1::RetrieveEvents[row] = QStringLiteral("Data: ");
    SLOTPLAN1::RetrieveEvents[row + 1] = QStringLiteral("Sat Photo: ");
    form->model()->Refresh();
    dragCell(row, 3);
    ASSERT_TRUE(form->Dragging());
    EXPECT_EQ(form->DragKind(), 2);
    EXPECT_EQ(form->DragSourceRow(), row);
    EXPECT_EQ(form->DragSourceCol(), 3);
    EXPECT_EQ(form->HighlightRow(), row);
    EXPECT_EQ(form->model()->index(row, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(form->model()->index(row, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_NE(form->model()->index(row + 1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 255));

    // Over the grid the current cell stays on the dragged event.
    drag(viewport(), QEvent::DragMove, cellCenter(row + 5, 3));
    EXPECT_EQ(grid()->currentIndex().row(), row);
    drag(viewport(), QEvent::DragLeave);

    QWidget* can = child<QWidget>("TrashCan");
    EXPECT_FALSE(form->TrashLidOpen());
    drag(can, QEvent::DragEnter);
    EXPECT_TRUE(form->TrashLidOpen());
    drag(can, QEvent::DragLeave);
    EXPECT_FALSE(form->TrashLidOpen());
    drag(can, QEvent::DragEnter);
    drag(can, QEvent::DragMove);
    drag(can, QEvent::Drop);
    EXPECT_FALSE(form->TrashLidOpen());
    EXPECT_FALSE(form->Dragging());
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[row].isEmpty());
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row + 1], QStringLiteral("Sat Photo: "));
    EXPECT_EQ(form->HighlightRow(), -1);
    EXPECT_EQ(form->model()->index(row, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 128));

    // The trash panel around the can takes it as well.
    dragCell(row + 1, 3);
    ASSERT_TRUE(form->Dragging());
    dropOn(child<QWidget>("LayoutPanel3"));
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[row + 1].isEmpty());
}

TEST_F(SlotFormTest, GridEventDroppedOnAnotherRowChangesNothing)
{
    ASSERT_TRUE(start());
    SLOTPLAN1::RetrieveEvents[6] = QStringLiteral("Data: ");
    form->model()->Refresh();
    dragCell(6, 3);
    ASSERT_TRUE(form->Dragging());
    dropOn(viewport(), cellCenter(10, 3));
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[10].isEmpty());
    EXPECT_EQ(form->HighlightRow(), -1);
}

TEST_F(SlotFormTest, EmptyCellOrOtherColumnStartsNoDrag)
{
    ASSERT_TRUE(start());
    SLOTPLAN1::RetrieveEvents[6] = QStringLiteral("Data: ");
    form->model()->Refresh();
    dragCell(7, 3);  // empty Retrieve cell
    EXPECT_FALSE(form->Dragging());
    dragCell(6, 1);  // the event's row, time column
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(form->HighlightRow(), -1);
}

TEST_F(SlotFormTest, NewEventOverTheTrashIsRefused)
{
    ASSERT_TRUE(start());
    QWidget* panel = form->kindframe(0);
    pressKind(0);
    QWidget* can = child<QWidget>("TrashCan");
    drag(can, QEvent::DragEnter);
    EXPECT_FALSE(drag(can, QEvent::DragMove));  // the pointer shows the refusal
    EXPECT_FALSE(form->TrashLidOpen());
    EXPECT_EQ(form->DragIcon(panel).cacheKey(), child<QLabel>("NoDrag")->pixmap().cacheKey());
    drag(can, QEvent::DragLeave);
    EXPECT_EQ(form->DragIcon(panel).cacheKey(), child<QLabel>("SaveIcon")->pixmap().cacheKey());
    EXPECT_NE(form->DragIcon(panel).cacheKey(), child<QLabel>("NoDrag")->pixmap().cacheKey());
    // Dropped on the trash it only ends its drag.
    dropOn(can);
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(0), Grey);
    for (int i = 0; i < SLOTPLAN1::RowCount; ++i)
        EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[i].isEmpty());
}

TEST_F(SlotFormTest, UnhandledDropLeavesTheDragUntilTheNextMouseMove)
{
    ASSERT_TRUE(start());
    pressKind(0);
    dropOn(child<QWidget>("Label1"));
    EXPECT_TRUE(form->Dragging());
    EXPECT_EQ(kindColor(0), Cyan);
    // A move over the grid does not end it; one over the background does.
    mouse(viewport(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(form->Dragging());
    QWidget* background = child<QWidget>("centralwidget");
    QPoint empty(background->width() - 2, background->height() - 2);
    ASSERT_EQ(background->childAt(empty), nullptr);
    mouse(background, QEvent::MouseMove, empty, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(0), Grey);

    // A drop on a kind panel outside its icon leaves it standing too.
    pressKind(2);
    dropOn(form->kindframe(0));
    EXPECT_TRUE(form->Dragging());
    mouse(child<QWidget>("LayoutPanel1"), QEvent::MouseMove, QPoint(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(2), Grey);
}

TEST_F(SlotFormTest, NewDragEndsTheLooksOfADragLeftStanding)
{
    ASSERT_TRUE(start());
    const int row = rowOf(QStringLiteral("09:00"));
    SLOTPLAN1::RetrieveEvents[row] = QStringLiteral("Data: ");
    form->model()->Refresh();
    const auto highlighted = [&](int r) {
        return form->model()->index(r, 3).data(Qt::BackgroundRole).value<QColor>() == QColor(0, 0, 255);
    };

    // An event out of the grid dropped on a kind panel beside its icon stands
    // highlighted; the next drag is a new event onto another row.
    dragCell(row, 3);
    dropOn(form->kindframe(2));
    ASSERT_TRUE(form->Dragging());
    ASSERT_TRUE(highlighted(row));
    pressKind(0);
    dropOn(viewport(), cellCenter(row + 2, 3));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row + 2], QStringLiteral("Data: "));
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(form->HighlightRow(), -1);
    EXPECT_FALSE(highlighted(row));

    // "Data" left standing cyan, then "Sat Photo" dragged onto a row: both
    // panels are grey again.
    pressKind(0);
    dropOn(form->kindframe(2));
    ASSERT_EQ(kindColor(0), Cyan);
    pressKind(2);
    dropOn(viewport(), cellCenter(row + 4, 3));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row + 4], QStringLiteral("Sat Photo: "));
    EXPECT_EQ(kindColor(0), Grey);
    EXPECT_EQ(kindColor(2), Grey);

    // "Sat Photo" left standing, then an event out of the grid to the trash.
    pressKind(2);
    dropOn(form->kindframe(0));
    ASSERT_EQ(kindColor(2), Cyan);
    dragCell(row, 3);
    ASSERT_EQ(form->DragKind(), 2);
    dropOn(child<QWidget>("TrashCan"));
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[row].isEmpty());
    EXPECT_EQ(kindColor(0), Grey);
    EXPECT_EQ(kindColor(2), Grey);
    EXPECT_FALSE(form->Dragging());
}

TEST_F(SlotFormTest, DropOnTheLastVisibleRowOfAScrolledGrid)
{
    ASSERT_TRUE(start());
    trigger("min5");
    ASSERT_EQ(SLOTPLAN1::RowCount, 288);
    grid()->scrollToBottom();
    DoEvents::Yield();
    const int y = viewport()->height() - 2;
    const int lastVisible = grid()->rowAt(y);
    ASSERT_EQ(lastVisible, 287);
    pressKind(0);
    dropOn(viewport(), QPoint(grid()->columnViewportPosition(2) + 5, y));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[287], QStringLiteral("Data: "));
}

TEST_F(SlotFormTest, OnlyTheWindowsOwnDragsAreTaken)
{
    ASSERT_TRUE(start());
    QMimeData text;
    text.setText(QStringLiteral("Data: "));
    const QPoint p = cellCenter(6, 3);
    QDragEnterEvent enter(p, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(p), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &drop);
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[6].isEmpty());
}

TEST_F(SlotFormTest, OtherButtonsOnAKindIconStartNoDrag)
{
    ASSERT_TRUE(start());
    mouse(form->KindPict(0), QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(kindColor(0), Grey);
}

}  // namespace
