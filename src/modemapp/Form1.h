#pragma once
// The main window of the modem program: the terminal at the top, the status
// line, and the button bar along the bottom.
#include <QMainWindow>

class QPushButton;
class StatusLine;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    QWidget* Comm1() const { return m_comm; }
    StatusLine* Status() const { return m_status; }
    QWidget* BBar() const { return m_bbar; }

    // Lays out terminal, status line and button bar in the client area.
    void SizeMainWindow();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* m_comm = nullptr;
    StatusLine* m_status = nullptr;
    QWidget* m_bbar = nullptr;
};
