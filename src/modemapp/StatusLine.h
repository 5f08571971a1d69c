#pragma once
// The status line of the main window: one line of bold text on grey,
// between the terminal and the button bar.
#include <QWidget>

class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    // What the line shows now (with its leading blank), empty when cleared.
    const QString& shownText() const { return m_shown; }
    void clear();
    void print(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_shown;
};
