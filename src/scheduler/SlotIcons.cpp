#include "SlotIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace SlotIcons {
namespace {
constexpr int Size = 32;

QPixmap canvas()
{
    QPixmap p(Size, Size);
    p.fill(Qt::transparent);
    return p;
}

void drawCan(QPainter& g, bool open)
{
    g.setPen(QPen(Qt::black, 1.5));
    g.setBrush(QColor(170, 170, 170));
    QPainterPath body;
    body.moveTo(8, 11);
    body.lineTo(24, 11);
    body.lineTo(22, 30);
    body.lineTo(10, 30);
    body.closeSubpath();
    g.drawPath(body);
    for (int x : {13, 16, 19})
        g.drawLine(QPointF(x, 14), QPointF(x, 27));
    g.save();
    if (open) {
        g.translate(7, 9);
        g.rotate(-35);
        g.drawRect(QRectF(-1, -3, 18, 3));
        g.drawRect(QRectF(6, -5, 4, 2));
    } else {
        g.drawRect(QRectF(6, 8, 20, 3));
        g.drawRect(QRectF(13, 5, 6, 3));
    }
    g.restore();
}
}  // namespace

QPixmap DataIcon()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(6, 3, 20, 26));
    g.setPen(QPen(QColor(0, 0, 160), 1.5));
    for (int y = 8; y <= 24; y += 4)
        g.drawLine(QPointF(9, y), QPointF(23, y));
    return p;
}

QPixmap SatPhotoIcon()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(QColor(30, 80, 200));
    g.drawEllipse(QRectF(4, 4, 24, 24));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(40, 160, 60));
    g.drawEllipse(QRectF(9, 9, 9, 7));
    g.drawEllipse(QRectF(16, 17, 7, 6));
    g.setPen(QPen(Qt::white, 2));
    g.setBrush(Qt::NoBrush);
    g.drawArc(QRectF(10, 10, 12, 12), 30 * 16, 200 * 16);
    return p;
}

QPixmap DragArrow()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(10, 8, 18, 22));
    g.setPen(QPen(QColor(0, 0, 160), 1.5));
    for (int y = 13; y <= 25; y += 4)
        g.drawLine(QPointF(13, y), QPointF(25, y));
    QPolygonF arrow({{2, 2}, {2, 16}, {6, 12}, {9, 18}, {11, 17}, {8, 11}, {13, 11}});
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawPolygon(arrow);
    return p;
}

QPixmap MoveIcon()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(QColor(255, 255, 128));
    g.drawRect(QRectF(3, 9, 26, 14));
    g.setPen(QPen(Qt::black, 1.5));
    g.drawLine(QPointF(8, 16), QPointF(24, 16));
    g.drawLine(QPointF(20, 12), QPointF(24, 16));
    g.drawLine(QPointF(20, 20), QPointF(24, 16));
    return p;
}

QPixmap NoDrag()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(200, 0, 0), 4));
    g.setBrush(Qt::white);
    g.drawEllipse(QRectF(4, 4, 24, 24));
    g.drawLine(QPointF(8.5, 8.5), QPointF(23.5, 23.5));
    return p;
}

QPixmap TrashOpened()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    drawCan(g, true);
    return p;
}

QPixmap TrashClosed()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    drawCan(g, false);
    return p;
}

}  // namespace SlotIcons
