// main() for every test program: a QApplication (offscreen in the tests)
// so widgets, timers and the serial port have their event loop, and the
// environment the tests and the programs they start rely on, with a home
// folder of their own inside the build tree.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

// Sanitizer settings for the test programs themselves (read before main).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:verify_asan_link_order=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    // Leaks inside system libraries (fonts, D-Bus, GL), not in our code;
    // the same list as tests/lsan.supp, which programs started by tests use.
    return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libQt6Gui\nleak:libQt6Core\n"
           "leak:libQt6Widgets\nleak:libEGL\nleak:libGLX\nleak:libxkbcommon\n";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

namespace {
void setDefault(const char* name, const QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}
}  // namespace

int main(int argc, char** argv)
{
    // A home of its own inside the build tree for every run of a test
    // program: what Qt and the desktop keep per user (the file dialog's
    // ~/.config/QtProject.conf, font caches), a settings folder a test
    // forgets to name, and whatever the programs and tools it starts keep
    // there, never reach the real home. Removed when the program ends.
    QDir().mkpath(QStringLiteral(STORMEYE_TEST_HOMES));
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QTemporaryDir home(QStringLiteral(STORMEYE_TEST_HOMES "/%1-XXXXXX").arg(program));
    if (!home.isValid()) {
        std::fprintf(stderr, "%s: no home folder can be made in %s\n", argv[0], STORMEYE_TEST_HOMES);
        return 1;
    }
    const QByteArray homePath = QFile::encodeName(home.path());
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_STATE_HOME", homePath + "/.local/state");

    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("STORMEYE_BIN_DIR", STORMEYE_BIN_DIR);
    setDefault("STORMEYE_SOURCE_DIR", STORMEYE_SOURCE_DIR);
    setDefault("STORMEYE_SHARED_DIR", STORMEYE_SHARED_DIR);
    // Programs and tools that a test starts inherit these.
    setDefault("ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0");
    setDefault("LSAN_OPTIONS", QByteArray("print_suppressions=0:suppressions=") + STORMEYE_LSAN_SUPP);
    setDefault("UBSAN_OPTIONS", "print_stacktrace=1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
