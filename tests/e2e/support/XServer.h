#pragma once
// A private X server (Xvfb) for a test that drives a real program's window
// from outside with xdotool, as a user would with the mouse and keys.
#include <QProcess>
#include <QProcessEnvironment>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class XServer {
public:
    ~XServer();
    // Starts Xvfb on a free display that takes a client; false when Xvfb or xdotool is missing
    // or the server did not start.
    bool start();
    QString display() const { return m_display; }
    // The environment with this display and the xcb platform.
    QProcessEnvironment environment(QProcessEnvironment env) const;
    // Runs xdotool with the arguments; true when it succeeded, with its
    // output (trimmed) in *out.
    bool xdotool(const QStringList& arguments, QString* out = nullptr) const;
    // The first visible window whose title matches the pattern, or "".
    QString findWindow(const QString& titlePattern) const;
    // Waits for a visible window whose title matches; its id or "".
    QString waitForWindow(const QString& titlePattern, int timeoutMs) const;
    // Gives the window the keyboard focus and types the keys (xdotool key
    // names, e.g. "alt+g").
    bool keys(const QString& window, const QString& keys) const;
    // Gives the window the keyboard focus and types the text (xdotool type).
    // A window just found may not have the focus yet: text typed at once
    // would lose its first characters to the window behind it.
    bool type(const QString& window, const QString& text) const;
    // Opens a menu of the window with its access key (e.g. "alt+c") and
    // waits for the menu's popup to show, so keys typed next reach it.
    bool openMenu(const QString& window, const QString& keys) const;
    // The window's size in pixels (empty when unknown).
    QSize size(const QString& window) const;
    // Clicks the left mouse button at a point of the window.
    bool click(const QString& window, int x, int y) const;
    // Drags with the left mouse button from one point of the window to
    // another, in small steps as a hand moves.
    bool drag(const QString& window, QPoint from, QPoint to) const;

private:
    bool startOn(int number);
    void stop();
    std::unique_ptr<QProcess> m_server;
    QString m_display;
};
