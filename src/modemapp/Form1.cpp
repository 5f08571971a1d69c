#include "Form1.h"

#include "COMMDESK1.h"
#include "StatusLine.h"
#include "Twips.h"

#include <QMenuBar>
#include <QPushButton>

Form1::Form1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Comm Control Demo"));
    auto* client = new QWidget(this);
    setCentralWidget(client);

    // The terminal screen: the serial communications control takes this place.
    m_comm = new QWidget(client);
    m_comm->setObjectName(QStringLiteral("Comm1"));
    m_comm->setAutoFillBackground(true);
    QPalette tp = m_comm->palette();
    tp.setColor(QPalette::Window, Qt::black);
    m_comm->setPalette(tp);

    m_status = new StatusLine(client);

    m_bbar = new QWidget(client);
    m_bbar->setObjectName(QStringLiteral("BBar"));
    m_bbar->setAutoFillBackground(true);
    QPalette bp = m_bbar->palette();
    bp.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    m_bbar->setPalette(bp);
    m_bbar->setFixedHeight(Twips::ToPixels(540));
    // The buttons' widths were laid out for an 8-point dialog font.
    QFont bf = m_bbar->font();
    bf.setPointSizeF(8.25);
    m_bbar->setFont(bf);
    struct B { const char* name; const char* caption; int left, width; };
    static const B buttons[] = {
        {"Command1", "&Get Latest Data", 0, 1995},
        {"Command2", "&Get Satellite Photo", 1995, 1965},
        {"Command3", "Get all data for season", 3960, 1935},
        {"hangu", "Hangup", 5880, 1965},
        {"Command5", "&Exit", 7830, 1965},
    };
    for (const B& b : buttons) {
        auto* pb = new QPushButton(QString::fromLatin1(b.caption), m_bbar);
        pb->setObjectName(QString::fromLatin1(b.name));
        pb->setGeometry(Twips::ToPixels(b.left), 0, Twips::ToPixels(b.width), Twips::ToPixels(510));
    }

    COMMDESK1::AttachStatusLine(m_status);
    resize(Twips::ToPixels(9810), Twips::ToPixels(5535) + menuBar()->sizeHint().height());
}

void Form1::SizeMainWindow()
{
    QWidget* client = centralWidget();
    const int w = client->width();
    const int h = client->height();
    const int bbarH = m_bbar->height();
    const int statusH = m_status->height();
    m_bbar->setGeometry(0, h - bbarH, w, bbarH);
    m_status->setGeometry(0, h - bbarH - statusH, w, statusH);
    m_comm->setGeometry(0, 0, w, qMax(0, h - bbarH - statusH));
}

void Form1::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    SizeMainWindow();
}
