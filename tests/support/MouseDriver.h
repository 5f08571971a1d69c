#pragma once
// Lists and combo boxes driven as a user drives them: real press and
// release events on an item's rectangle in the list's viewport, and a combo
// box opened with a click whose item is then clicked in its popup list.
// (A list's signals fire in another order for a mouse press than for a
// selection set by the program or by the arrow keys.)
#include "SimModem.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

// The middle of an item's rectangle in the view's viewport, scrolled into view.
inline QPoint ItemPoint(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    return view->visualRect(index).center();
}

inline void ClickItem(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, ItemPoint(view, index));
}

// Press, release, double click and release, as the window system sends them.
inline void DoubleClickItem(QAbstractItemView* view, const QModelIndex& index)
{
    const QPoint at = ItemPoint(view, index);
    QPointer<QWidget> viewport(view->viewport());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    if (viewport)  // the double click may have closed its window
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// The line of a list whose text, without blanks around it, is the text.
inline QListWidgetItem* LineOf(QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().trimmed() == text)
            return list->item(i);
    ADD_FAILURE() << "no line " << text.toStdString();
    return nullptr;
}

inline void ClickLine(QListWidget* list, const QString& text)
{
    if (QListWidgetItem* item = LineOf(list, text))
        ClickItem(list, list->indexFromItem(item));
}

inline void DoubleClickLine(QListWidget* list, const QString& text)
{
    if (QListWidgetItem* item = LineOf(list, text))
        DoubleClickItem(list, list->indexFromItem(item));
}

// Opens a combo box with a click, points at item 'index' of its popup list
// and clicks it; returns once the popup has closed.
inline void ChooseWithMouse(QComboBox* combo, int index)
{
    const QPoint pressed = combo->mapToGlobal(combo->rect().center());
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }, 5000)) << "the list did not open";
    // The popup takes a release only after the pointer has moved away from
    // where the press opened it (or after a double-click time): first to the
    // corner of the list farthest from the press, then onto the item.
    QWidget* viewport = view->viewport();
    const QRect r = viewport->rect().adjusted(1, 1, -1, -1);
    QPoint far = r.topLeft();
    for (const QPoint c : {r.topRight(), r.bottomLeft(), r.bottomRight()})
        if ((viewport->mapToGlobal(c) - pressed).manhattanLength() >
            (viewport->mapToGlobal(far) - pressed).manhattanLength())
            far = c;
    ASSERT_GT((viewport->mapToGlobal(far) - pressed).manhattanLength(), 9) << "the list is too small to move in";
    QTest::mouseMove(viewport, far);
    const QPoint at = ItemPoint(view, view->model()->index(index, combo->modelColumn(), combo->rootModelIndex()));
    QTest::mouseMove(viewport, at);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitUntil([&] { return !view->isVisible(); }, 5000)) << "the list did not close";
}

// A key pressed and released on a widget.
inline void KeyOn(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }
