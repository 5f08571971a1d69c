#pragma once
// The time zone dialog: a list of the zones of the time-zone table; a
// choice sets the zone and rebuilds the schedule window's rows.
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class tzform; }

class tzform : public QDialog {
    Q_OBJECT
public:
    // rebuild: what a choice runs after setting the zone (the schedule
    // window's BuildTimeTable).
    explicit tzform(std::function<void()> rebuild, QWidget* parent = nullptr);
    ~tzform() override;

    void timecombo_Click();
    void ex2_Click();

private:
    void Form_Load();

    std::unique_ptr<Ui::tzform> ui;
    std::function<void()> m_rebuild;
};
