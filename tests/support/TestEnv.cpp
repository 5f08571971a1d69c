#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempHome::TempHome()
{
    m_hadHome = qEnvironmentVariableIsSet("STORMEYE_HOME");
    m_hadSettings = qEnvironmentVariableIsSet("STORMEYE_SETTINGS");
    m_oldHome = qgetenv("STORMEYE_HOME");
    m_oldSettings = qgetenv("STORMEYE_SETTINGS");
    for (const char* sub : {"data", "temp", "database"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("STORMEYE_HOME", m_home.path().toLocal8Bit());
    qputenv("STORMEYE_SETTINGS", m_settings.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    if (m_hadHome) qputenv("STORMEYE_HOME", m_oldHome); else qunsetenv("STORMEYE_HOME");
    if (m_hadSettings) qputenv("STORMEYE_SETTINGS", m_oldSettings); else qunsetenv("STORMEYE_SETTINGS");
}

QString TempHome::home() const { return m_home.path() + QLatin1Char('/'); }
QString TempHome::settings() const { return m_settings.path() + QLatin1Char('/'); }

QString TempHome::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return p;
}

BoxAnswers::BoxAnswers()
{
    MsgBox::SetResponder([this](const MsgBox::Request& r, QString* text) {
        m_asked << r;
        if (r.kind == MsgBox::Request::Input) {
            if (m_inputs.isEmpty())
                return int(MsgBox::IdCancel);
            auto a = m_inputs.takeFirst();
            if (text) *text = a.first;
            return a.second;
        }
        return m_answers.isEmpty() ? int(MsgBox::IdOK) : m_answers.takeFirst();
    });
}

BoxAnswers::~BoxAnswers() { MsgBox::SetResponder({}); }

QString BinDir() { return QString::fromLocal8Bit(STORMEYE_BIN_DIR); }
QString SourceDir() { return QString::fromLocal8Bit(STORMEYE_SOURCE_DIR); }
