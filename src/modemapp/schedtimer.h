#pragma once
// The auto-dialer window: reads the schedule and the time-zone table when
// it opens, shows the local and GMT clocks, the next scheduled event and
// the last one that fired, and hands each entry to the main window's
// retrieval when its GMT minute comes. Modeless.
#include <QWidget>
#include <memory>

class QTimer;

namespace Ui {
class schedtimer;
}

class schedtimer : public QWidget {
    Q_OBJECT
public:
    explicit schedtimer(QWidget* parent = nullptr);
    ~schedtimer() override;

    // Reads both files and shows the window with its clock running; false
    // (after the "No Events Scheduled" box, with the window closed) when
    // the schedule holds no event.
    bool Form_Load();

    // The clock (100 ms, 50,000 ms once an entry has fired).
    QTimer* Timer1() const { return m_timer; }
    void Timer1_Timer();

    // The last event's result ("OK" when handed over, "Failed" after a
    // retrieval whose archive did not arrive).
    void setLastEventResult(const QString& result);
    // The entry NextEventIndex names, in the "Next Scheduled Event" panel.
    void ShowNextScheduledEvent();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void readFiles();
    // The next entry's time and kind in the "Next Scheduled Event" panel.
    void showNextEvent(int e);
    void Form_Unload();

    std::unique_ptr<Ui::schedtimer> ui;
    QTimer* m_timer = nullptr;
};
