#include "COMMCTRL.h"

#include "AppPaths.h"
#include "Twips.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace COMMCTRL {

long long RoundHalfEven(double v)
{
    return static_cast<long long>(std::nearbyint(v));  // default rounding mode: to nearest, ties to even
}

int CenteredOffset(double screenTwips, double windowTwips)
{
    const long long diff = RoundHalfEven(screenTwips - windowTwips);
    return static_cast<int>(diff / 2);  // integer division toward zero
}

namespace {

QSize screenTwips(QWidget* w)
{
    QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QSize px = s ? s->geometry().size() : QSize(1024, 768);
    return QSize(Twips::FromPixels(px.width()), Twips::FromPixels(px.height()));
}

// Outer size of a window in twips (the legacy Width and Height include the frame).
QSize outerTwips(QWidget* w)
{
    const QRect f = w->frameGeometry();
    return QSize(Twips::FromPixels(f.width()), Twips::FromPixels(f.height()));
}

void setLeftTwips(QWidget* w, int left)
{
    w->move(left / Twips::PerPixel, w->frameGeometry().y());
}

void setTopTwips(QWidget* w, int top)
{
    w->move(w->frameGeometry().x(), top / Twips::PerPixel);
}

}  // namespace

void CenterForm(QWidget* window)
{
    if (!window)
        return;
    const QSize screen = screenTwips(window);
    const QSize size = outerTwips(window);
    setLeftTwips(window, CenteredOffset(screen.width(), size.width()));
    setTopTwips(window, CenteredOffset(screen.height(), size.height()));
}

void CenterControl(QWidget* window)
{
    QWidget* active = QApplication::activeWindow();
    if (!window || !active || active == window)
        return;
    const QSize size = outerTwips(window);
    const int scaleW = Twips::FromPixels(active->width());
    const int scaleH = Twips::FromPixels(active->height());
    const long long a = RoundHalfEven((scaleW - size.width()) / 2.0);
    const long long b = RoundHalfEven(scaleH - size.height() - static_cast<double>(a));
    const QRect af = active->frameGeometry();
    const int activeLeft = Twips::FromPixels(af.x());
    const int activeTop = Twips::FromPixels(af.y());
    setLeftTwips(window, static_cast<int>(activeLeft + b));
    setTopTwips(window, static_cast<int>(activeTop + b));
    const QSize screen = screenTwips(window);
    const QRect wf = window->frameGeometry();
    const int top = Twips::FromPixels(wf.y());
    const int left = Twips::FromPixels(wf.x());
    if (top + size.height() > screen.height() || left + size.width() > screen.width()) {
        setTopTwips(window, static_cast<int>(a + b));
        setLeftTwips(window, static_cast<int>(a + b));
    }
}

QString GetIniFileName()
{
    return GetIniFileName(AppPaths::ExeName());
}

QString GetIniFileName(const QString& exeName)
{
    QString name = exeName;
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name = name.left(dot);
    return name + QStringLiteral(".INI");
}

QString IniPath()
{
    return AppPaths::SettingsFilePath(GetIniFileName());
}

QString CleanString(const QString& text)
{
    QString s = text;
    while (!s.isEmpty()) {
        const ushort c = s.back().unicode();
        if (c == 0 || c == 9 || c == 13 || c == 10 || c == 32)
            s.chop(1);
        else
            break;
    }
    s.replace(QChar(0), QLatin1Char(' '));
    s.replace(QLatin1Char('~'), QLatin1Char(' '));
    int start = 0;
    while (start < s.size() && s.at(start) == QLatin1Char(' '))
        ++start;
    int end = s.size();
    while (end > start && s.at(end - 1) == QLatin1Char(' '))
        --end;
    return s.mid(start, end - start);
}

}  // namespace COMMCTRL
