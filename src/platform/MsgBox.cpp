#include "MsgBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstdio>

namespace MsgBox {
namespace {
QString g_title;
Responder g_responder;
bool g_hourglass = false;

// On the offscreen platform no one can see or answer a box: an unattended
// run would wait for ever. The box is answered as Enter would answer it
// (its default button) and its text goes to standard error instead.
bool nobodyToAsk()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() == QLatin1String("offscreen");
}

void report(const Request& req)
{
    const QByteArray line = (req.title + QStringLiteral(": ") + req.prompt).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

void setIcon(QMessageBox& box, int style)
{
    switch (style & 0x70) {
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
}

// The boxes ShowModeless has open.
QList<QPointer<QMessageBox>>& modelessBoxes()
{
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}
}  // namespace

void SetAppTitle(const QString& title) { g_title = title; }
QString AppTitle() { return g_title; }
void SetResponder(Responder r) { g_responder = std::move(r); }

int Show(const QString& prompt, int style, const QString& title)
{
    Request req;
    req.kind = Request::Message;
    req.prompt = prompt;
    req.title = title.isEmpty() ? g_title : title;
    req.style = style;
    if (g_responder)
        return g_responder(req, nullptr);

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(req.title);
    box.setText(prompt);
    setIcon(box, style);
    struct B { QMessageBox::StandardButton b; int id; };
    QList<B> buttons;
    switch (style & 7) {
    case OKCancel: buttons = {{QMessageBox::Ok, IdOK}, {QMessageBox::Cancel, IdCancel}}; break;
    case AbortRetryIgnore:
        buttons = {{QMessageBox::Abort, IdAbort}, {QMessageBox::Retry, IdRetry}, {QMessageBox::Ignore, IdIgnore}};
        break;
    case YesNoCancel:
        buttons = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
        break;
    case YesNo: buttons = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}}; break;
    case RetryCancel: buttons = {{QMessageBox::Retry, IdRetry}, {QMessageBox::Cancel, IdCancel}}; break;
    default: buttons = {{QMessageBox::Ok, IdOK}}; break;
    }
    for (const B& b : buttons)
        box.addButton(b.b);
    int def = (style & 0x300) >> 8;
    if (def >= buttons.size())
        def = 0;
    if (nobodyToAsk()) {
        report(req);
        return buttons[def].id;
    }
    box.setDefaultButton(buttons[def].b);
    const bool hourglass = g_hourglass;
    if (hourglass)
        QGuiApplication::restoreOverrideCursor();
    box.exec();
    if (hourglass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QAbstractButton* clicked = box.clickedButton();
    for (const B& b : buttons)
        if (clicked == box.button(b.b))
            return b.id;
    // Closed by the window's close box or Esc: what Windows gives.
    if ((style & 7) == OKOnly)
        return IdOK;
    return (style & 7) == AbortRetryIgnore || (style & 7) == YesNo ? buttons.last().id : IdCancel;
}

void ShowModeless(const QString& prompt, int style, const QString& title)
{
    Request req;
    req.kind = Request::Message;
    req.prompt = prompt;
    req.title = title.isEmpty() ? g_title : title;
    req.style = style & ~7;  // OK only
    if (g_responder) {
        g_responder(req, nullptr);
        return;
    }
    if (nobodyToAsk()) {
        report(req);
        return;
    }
    QList<QPointer<QMessageBox>>& open = modelessBoxes();
    open.removeAll(nullptr);
    for (const QPointer<QMessageBox>& b : open)
        if (b->windowTitle() == req.title && b->text() == prompt) {
            b->raise();
            b->activateWindow();
            return;
        }
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(req.title);
    box->setText(prompt);
    setIcon(*box, style);
    box->addButton(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    open << box;
    box->show();
}

QString Input(const QString& prompt, const QString& title, const QString& defaultText)
{
    Request req;
    req.kind = Request::Input;
    req.prompt = prompt;
    req.title = title.isEmpty() ? g_title : title;
    req.defaultText = defaultText;
    if (g_responder) {
        QString text = defaultText;
        int a = g_responder(req, &text);
        return a == IdOK ? text : QString();
    }
    if (nobodyToAsk()) {
        report(req);
        return defaultText;
    }
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), req.title, prompt,
                                         QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

void Beep()
{
    if (!g_responder)
        QApplication::beep();
}

void SetHourglass(bool on)
{
    if (on == g_hourglass)
        return;
    g_hourglass = on;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace MsgBox
