#pragma once
// A program with its own arguments, as a settings key or an environment
// variable names it, split as a POSIX shell splits a simple command line -
// without running a shell: blanks separate words; 'single quotes' keep
// everything up to the next single quote; "double quotes" keep everything
// but a backslash before " or \; outside quotes a backslash keeps the next
// character. Nothing is expanded.
#include <QString>
#include <QStringList>

namespace CommandLine {
QStringList Split(const QString& text);
}
