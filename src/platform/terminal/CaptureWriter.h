#pragma once
// The control's own capture of received data into a file, in one of three
// forms: 0 standard (the text as it appears: printable characters, tabs and
// line ends; control sequences removed), 1 binary (every byte as it came),
// 2 visible (every byte; control characters written as ^@ .. ^_ and ^?,
// with a line break after each ^J so the file stays readable).
#include "VtParser.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vt {

class CaptureWriter {
public:
    enum Form : short { Standard = 0, Binary = 1, Visible = 2 };

    ~CaptureWriter() { close(); }
    // Opens the file for appending; false (and errorString()) when it cannot.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.isOpen() ? m_name : QString(); }
    QString errorString() const { return m_error; }

    void setForm(short form) { m_form = form; }
    short form() const { return m_form; }
    // How the standard form finds control sequences: not at all (TTY drops
    // controls only), ANSI sequences, or VT-52 sequences.
    enum class Syntax { Tty, Ansi, Vt52 };
    void setSyntax(Syntax s);

    // Writes the bytes in the set form. A write the file system refuses (a
    // full disk) closes the file, keeping what was written before, and
    // returns false with the reason in errorString().
    bool write(const QByteArray& bytes);

    // The three forms as pure functions (the standard form keeps parser
    // state between calls in the writer).
    static QByteArray visible(const QByteArray& bytes);

private:
    QByteArray standard(const QByteArray& bytes);

    QFile m_file;
    QString m_name;
    QString m_error;
    short m_form = Standard;
    Syntax m_syntax = Syntax::Ansi;
    Parser m_parser;
};

}  // namespace vt
