#include "StatusLine.h"

#include "Twips.h"

#include <QPainter>

StatusLine::StatusLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Status"));
    QFont f = font();
    f.setPointSizeF(8.25);
    f.setBold(true);
    setFont(f);
    setFixedHeight(Twips::ToPixels(255));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void StatusLine::clear()
{
    m_shown.clear();
    if (!accessibleName().isEmpty())
        setAccessibleName(QString());
    update();
}

void StatusLine::print(const QString& text)
{
    m_shown = text;
    // Screen readers (and anything else that reads the window through the
    // accessibility interface) get the text that is drawn, once per change.
    if (accessibleName() != text)
        setAccessibleName(text);
    update();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    p.drawText(0, fm.ascent(), m_shown);
}
