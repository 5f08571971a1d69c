#pragma once
// Shared set-up of the schedule-window tests: a program folder with a
// time-zone table and a schedule file, a loaded window whose drags return at
// once, and Qt drag and mouse events sent to its controls as the window
// system sends them.
#include "DoEvents.h"
#include "SLOTPLAN1.h"
#include "SlotForm.h"
#include "SlotModel.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>

inline QByteArray ScheduleBytes(const QString& zone, int increment, const QMap<QString, QString>& events = {},
                                int lines = -1)
{
    QByteArray out = "\"" + zone.toLatin1() + "\",#" + SLOTPLAN1::FormatHHMM(increment).toLatin1() + ":00#\r\n";
    int n = 0;
    for (int t = 0; t <= 23 * 60 + 59 && (lines < 0 || n < lines); t += increment, ++n) {
        const QString hhmm = SLOTPLAN1::FormatHHMM(t);
        out += "\"" + hhmm.toLatin1() + "\",\"" + events.value(hhmm).toLatin1() + "\"\r\n";
    }
    return out;
}

constexpr const char* kZones = "\"EST\",-5\r\n\"CET\",1\r\n\"EET\",2\r\n\"GMT\",0\r\n";

class SlotFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SLOTPLAN1::Reset();
        home.writeFile(QStringLiteral("data/timezone.dat"), kZones);
        home.writeFile(QStringLiteral("data/scheddd.dat"), ScheduleBytes(QStringLiteral("EST"), 30));
    }
    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
    }

    // Loads and shows the window; false when Form_Load refused.
    bool start(const QString& commandLine = QStringLiteral("DD"))
    {
        form = std::make_unique<SlotForm>();
        form->setDragRunner([](QWidget*, const QPixmap&) {});
        if (!form->Form_Load(commandLine))
            return false;
        form->resize(800, 600);
        form->show();
        DoEvents::Yield();
        return true;
    }

    QTableView* grid() const { return form->slotlist(); }
    QWidget* viewport() const { return grid()->viewport(); }
    template <class T> T* child(const char* name) const
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    void trigger(const char* action) { child<QAction>(action)->trigger(); }
    int rowOf(const QString& hhmm) const
    {
        for (int i = 0; i < SLOTPLAN1::RowCount; ++i)
            if (SLOTPLAN1::GMTTimes[i] == hhmm + QStringLiteral(" GMT"))
                return i;
        return -1;
    }
    QPoint cellCenter(int row, int column) const
    {
        grid()->scrollTo(form->model()->index(row, column));
        return grid()->visualRect(form->model()->index(row, column)).center();
    }

    static void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Returns whether the target accepted the event.
    static bool drag(QWidget* w, QEvent::Type type, QPoint pos = QPoint(2, 2))
    {
        QMimeData mime;
        mime.setData(SlotForm::DragMimeType(), "1");
        switch (type) {
        case QEvent::DragEnter: {
            QDragEnterEvent e(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
            return e.isAccepted();
        }
        case QEvent::DragMove: {
            QDragMoveEvent e(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
            return e.isAccepted();
        }
        case QEvent::DragLeave: {
            QDragLeaveEvent e;
            QApplication::sendEvent(w, &e);
            return e.isAccepted();
        }
        default: {
            QDropEvent e(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
            return e.isAccepted();
        }
        }
    }
    // The pointer enters a target, moves over it and the button is released there.
    static void dropOn(QWidget* w, QPoint pos = QPoint(2, 2))
    {
        drag(w, QEvent::DragEnter, pos);
        drag(w, QEvent::DragMove, pos);
        drag(w, QEvent::Drop, pos);
    }
    // Presses the left button on a kind icon (0 "Data", 2 "Sat Photo").
    void pressKind(int index)
    {
        mouse(form->KindPict(index), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    }
    // Presses on a grid cell and moves the pointer with the button held.
    void dragCell(int row, int column)
    {
        const QPoint p = cellCenter(row, column);
        mouse(viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouse(viewport(), QEvent::MouseMove, p + QPoint(0, 12), Qt::NoButton, Qt::LeftButton);
    }
    QColor kindColor(int index) const { return form->kindframe(index)->palette().color(QPalette::Window); }

    TempHome home;
    BoxAnswers boxes;
    std::unique_ptr<SlotForm> form;
};
