#include "AppPaths.h"
#include "DoEvents.h"
#include "ProfileFile.h"
#include "TestEnv.h"
#include "help/ContextIDs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct NameCase { const char* folder; const char* expected; };

TEST(ContextIDsTest, HelpFileNameHasOneSeparator)
{
    const NameCase cases[] = {
        {"/opt/stormeye", "/opt/stormeye/seo.HLP"},
        {"/opt/stormeye/", "/opt/stormeye/seo.HLP"},
        {"/", "/seo.HLP"},
        // Tested trimmed, used untrimmed.
        {"/opt/stormeye ", "/opt/stormeye /seo.HLP"},
        {"/opt/stormeye/ ", "/opt/stormeye/ seo.HLP"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ContextIDs::HelpFileName(QString::fromUtf8(c.folder)).toStdString(), c.expected) << c.folder;
}

// A viewer that writes its arguments, one a line, to the file named by its
// first argument, then stays up until it is ended.
class FakeViewer {
public:
    explicit FakeViewer(const TempHome& home)
        : m_script(home.writeFile(QStringLiteral("viewer.sh"),
                                  "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$out.tmp\"\n"
                                  "mv \"$out.tmp\" \"$out\"\nexec sleep 30\n")),
          m_out(home.path(QStringLiteral("viewer-args.txt")))
    {
        QFile::setPermissions(m_script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString command() const { return m_script + QLatin1Char(' ') + m_out; }
    // The arguments the viewer was started with (waits up to 5 s for them).
    QStringList arguments()
    {
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(m_out) && t.elapsed() < 5000)
            DoEvents::Wait(20);
        QFile f(m_out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        f.close();
        QFile::remove(m_out);
        return lines;
    }

private:
    QString m_script;
    QString m_out;
};

class ContextIDsViewerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ContextIDs::QuitHelp();
        qunsetenv("STORMEYE_HELP_VIEWER");
    }
    TempHome home;
    FakeViewer viewer{home};
    QWidget owner;
};

TEST_F(ContextIDsViewerTest, TopicsReachTheViewerWithTheProgramFoldersHelpFile)
{
    qputenv("STORMEYE_HELP_VIEWER", viewer.command().toLocal8Bit());
    ContextIDs::InitHelp(&owner);
    EXPECT_EQ(ContextIDs::HelpOwner(), &owner);
    const QString file = AppPaths::ProgramFolder() + QStringLiteral("seo.HLP");
    EXPECT_EQ(ContextIDs::HelpFile(), file);

    for (int topic : {ContextIDs::NmbrtermTopic, ContextIDs::SlotplanTopic}) {
        ContextIDs::ShowHelpContext(topic);
        EXPECT_EQ(viewer.arguments(), (QStringList{file, QString::number(topic)}));
        EXPECT_TRUE(ContextIDs::ViewerRunning());
    }
    EXPECT_EQ(ContextIDs::NmbrtermTopic, 5490);
    EXPECT_EQ(ContextIDs::SlotplanTopic, 5580);

    ContextIDs::QuitHelp();
    EXPECT_FALSE(ContextIDs::ViewerRunning());
}

TEST_F(ContextIDsViewerTest, ViewerFromTheProgramsSettingsFile)
{
    const QString ini = AppPaths::ExeName().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".INI");
    ASSERT_TRUE(ProfileFile(AppPaths::SettingsFilePath(ini))
                    .writeString(QStringLiteral("Help"), QStringLiteral("Viewer"), viewer.command()));
    ContextIDs::InitHelp(&owner);
    ContextIDs::ShowHelpContext(5580);
    EXPECT_EQ(viewer.arguments(), (QStringList{ContextIDs::HelpFile(), QStringLiteral("5580")}));
    ContextIDs::QuitHelp();
    EXPECT_FALSE(ContextIDs::ViewerRunning());
}

TEST_F(ContextIDsViewerTest, NoViewerConfiguredDoesNothing)
{
    ContextIDs::InitHelp(&owner);
    EXPECT_TRUE(ContextIDs::ViewerCommand().isEmpty());
    ContextIDs::ShowHelpContext(5490);
    EXPECT_FALSE(ContextIDs::ViewerRunning());
    ContextIDs::QuitHelp();
    EXPECT_FALSE(ContextIDs::ViewerRunning());
}

TEST_F(ContextIDsViewerTest, MissingViewerProgramIsNotReported)
{
    BoxAnswers boxes;
    qputenv("STORMEYE_HELP_VIEWER", home.path(QStringLiteral("no-such-viewer")).toLocal8Bit());
    ContextIDs::InitHelp(&owner);
    ContextIDs::ShowHelpContext(5490);
    EXPECT_FALSE(ContextIDs::ViewerRunning());
    EXPECT_TRUE(boxes.asked().isEmpty());
}

}  // namespace
