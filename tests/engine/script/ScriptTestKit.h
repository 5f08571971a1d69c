#pragma once
// Helpers for the script tests: a script file written from text, one run of
// it, and weak stand-ins for the control's transfer members (the control's
// own definitions take precedence at link time once they are built).
#include "MWSCRIPT.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct ScriptRun {
    std::int16_t result = 0;
    std::int16_t line = -1;
    QString text = QStringLiteral("<untouched>");
};

class ScriptFiles {
public:
    // Writes the script (bytes as given: line ends included) and returns its path.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("test.scr"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs the script text on the control; lines are joined with CR LF.
    ScriptRun run(CommControl* comm, const QByteArray& script, const QString& name = QStringLiteral("test.scr"))
    {
        QString file = write(script, name);
        return runFile(comm, file);
    }
    static ScriptRun runFile(CommControl* comm, QString file)
    {
        ScriptRun r;
        MWSCRIPT::RunScript(comm, file, r.line, r.text);
        r.result = RodezOdaz::GetLastResult();
        return r;
    }

private:
    QTemporaryDir m_dir;
};

inline std::ostream& operator<<(std::ostream& os, const ScriptRun& r)
{
    return os << "result " << r.result << " line " << r.line << " text \"" << r.text.toStdString() << "\"";
}

#define EXPECT_RUN(r, code, lineNo, lineText)                      \
    do {                                                           \
        const ScriptRun _r = (r);                                  \
        EXPECT_EQ(_r.result, code) << _r;                          \
        EXPECT_EQ(_r.line, lineNo) << _r;                          \
        EXPECT_EQ(_r.text, QString::fromLatin1(QByteArray(lineText))) << _r; \
    } while (0)
