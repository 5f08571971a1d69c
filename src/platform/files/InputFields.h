#pragma once
// Reading the comma-separated text files that the legacy programs wrote
// with Write # and read back with Input #: a field is a text in double
// quotes, a #...# date or time, or a bare value; fields are separated by
// commas or line ends. A quoted text has no escape for a double quote.
#include <QString>

class InputFields {
public:
    explicit InputFields(QString text) : m_text(std::move(text)) {}

    // The next field; false at the end of the text. *quoted tells whether
    // the field stood in double quotes.
    bool next(QString* field, bool* quoted = nullptr);

private:
    QString m_text;
    int m_pos = 0;
    bool m_afterComma = false;
};
