#pragma once
// Puts the process's number formatting (LC_NUMERIC) under a locale whose
// decimal separator is a comma, as a German or French user's desktop does
// (Qt sets the C library's locale from the environment at start), for the
// life of the object, and puts the old one back afterwards. An installed
// German or French locale is taken; without one, one is built with
// localedef into a temporary folder. active() is false when neither works,
// and the test is then skipped.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return m_active; }
    QString why() const { return m_why; }

private:
    bool trySet(const char* name);

    QTemporaryDir m_built;
    QByteArray m_oldNumeric;
    QByteArray m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
    QString m_why;
};
