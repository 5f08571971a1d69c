#include "CommaLocale.h"

#include <QProcess>
#include <QStandardPaths>
#include <clocale>
#include <cstring>

bool CommaLocale::trySet(const char* name)
{
    if (!std::setlocale(LC_NUMERIC, name))
        return false;
    const lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && std::strcmp(conv->decimal_point, ",") == 0)
        return true;
    std::setlocale(LC_NUMERIC, m_oldNumeric.constData());
    return false;
}

CommaLocale::CommaLocale()
{
    m_oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    m_hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    m_oldLocPath = qgetenv("LOCPATH");
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
        if (trySet(name)) {
            m_active = true;
            return;
        }
    // None installed: build one where the C library looks first (LOCPATH is
    // read at each setlocale call).
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !m_built.isValid()) {
        m_why = QStringLiteral("no German or French locale, and no localedef to build one");
        return;
    }
    QProcess p;
    p.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                        m_built.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        m_why = QStringLiteral("localedef could not build de_DE.UTF-8");
        return;
    }
    qputenv("LOCPATH", m_built.path().toLocal8Bit());
    if (trySet("de_DE.UTF-8")) {
        m_active = true;
        return;
    }
    m_why = QStringLiteral("localedef could not build de_DE.UTF-8: ") + QString::fromLocal8Bit(p.readAllStandardError());
    if (m_hadLocPath)
        qputenv("LOCPATH", m_oldLocPath);
    else
        qunsetenv("LOCPATH");
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_NUMERIC, m_oldNumeric.constData());
    if (m_hadLocPath)
        qputenv("LOCPATH", m_oldLocPath);
    else
        qunsetenv("LOCPATH");
}
