#include "InputFields.h"

bool InputFields::next(QString* field, bool* quoted)
{
    const int n = int(m_text.size());
    for (;;) {
        while (m_pos < n && (m_text[m_pos] == QLatin1Char(' ') || m_text[m_pos] == QLatin1Char('\t')))
            ++m_pos;
        if (m_pos >= n) {
            if (!m_afterComma)
                return false;
            m_afterComma = false;  // "a," at the end: an empty last field
            field->clear();
            if (quoted) *quoted = false;
            return true;
        }
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (m_afterComma) {  // "a," at a line end: an empty last field
                m_afterComma = false;
                field->clear();
                if (quoted) *quoted = false;
                return true;
            }
            ++m_pos;  // a line end between records (or a blank line)
            continue;
        }
        break;
    }
    m_afterComma = false;
    const QChar c = m_text[m_pos];
    if (c == QLatin1Char('"') || c == QLatin1Char('#')) {
        const int end = int(m_text.indexOf(c, m_pos + 1));
        const int stop = end < 0 ? n : end;
        *field = m_text.mid(m_pos + 1, stop - m_pos - 1);
        m_pos = end < 0 ? n : end + 1;
        if (quoted) *quoted = c == QLatin1Char('"');
        // Anything up to the separator is ignored.
        while (m_pos < n && m_text[m_pos] != QLatin1Char(',') && m_text[m_pos] != QLatin1Char('\r') &&
               m_text[m_pos] != QLatin1Char('\n'))
            ++m_pos;
    } else {
        int p = m_pos;
        while (p < n && m_text[p] != QLatin1Char(',') && m_text[p] != QLatin1Char('\r') && m_text[p] != QLatin1Char('\n'))
            ++p;
        *field = m_text.mid(m_pos, p - m_pos).trimmed();
        m_pos = p;
        if (quoted) *quoted = false;
    }
    if (m_pos < n && m_text[m_pos] == QLatin1Char(',')) {
        ++m_pos;
        m_afterComma = true;
    }
    return true;
}
