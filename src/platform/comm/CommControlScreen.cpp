// The terminal screen, emulations, keys and capture of the control.
// (Placeholder until the terminal screen is built: shows nothing.)
#include "CommControl.h"
#include "CommSides.h"

#include <QKeyEvent>
#include <QPainter>

class CommScreenSide {
public:
    explicit CommScreenSide(CommControl* owner) : q(owner) {}
    CommControl* q;
};

CommScreenSide* makeScreenSide(CommControl* owner) { return new CommScreenSide(owner); }
void CommControl::ScreenDeleter::operator()(CommScreenSide* p) const { delete p; }

void CommControl::screenFeed(const QByteArray&) {}
void CommControl::captureFeed(const QByteArray&) {}

void CommControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}
void CommControl::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }
void CommControl::keyPressEvent(QKeyEvent* e) { QWidget::keyPressEvent(e); }
void CommControl::mousePressEvent(QMouseEvent* e) { QWidget::mousePressEvent(e); }
void CommControl::mouseMoveEvent(QMouseEvent* e) { QWidget::mouseMoveEvent(e); }
void CommControl::mouseReleaseEvent(QMouseEvent* e) { QWidget::mouseReleaseEvent(e); }
void CommControl::focusInEvent(QFocusEvent* e) { QWidget::focusInEvent(e); }
void CommControl::focusOutEvent(QFocusEvent* e) { QWidget::focusOutEvent(e); }

// Placeholders used by the engine's waits until the terminal screen is
// built: a TTY emulation, and shown text goes to the (empty) screen feed.
short CommControl::Emulation() const { return 1; }
void CommControl::setDisp(const QString& text) { screenFeed(text.toLatin1()); }
