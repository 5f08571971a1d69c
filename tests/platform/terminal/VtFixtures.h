#pragma once
// The vttest fixtures: for each screen that vttest shows, the bytes it sent
// since the screen before ("NN-name.in") and the expected screen in the
// vtreplay form ("NN-name.screen"). Screens follow each other within one
// menu, so a screen's bytes are replayed on the state the screens before
// it left; every menu starts on a fresh 24 x 80 VT-100.
#include "TestEnv.h"
#include "terminal/VtDump.h"
#include "terminal/VtEmulation.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace vtfixtures {

struct Screen {
    QString name;       // "menu1-03"
    std::string input;  // bytes vttest sent
    std::string expected;
};

struct Menu {
    QString name;  // "menu1"
    std::vector<Screen> screens;
};

inline QString fixtureDir()
{
    return SourceDir() + QStringLiteral("/tests/platform/terminal/fixtures/vttest/");
}

inline std::string readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Menus in order, each with its screens in order.
inline std::vector<Menu> loadMenus()
{
    std::vector<Menu> menus;
    const QStringList files = QDir(fixtureDir()).entryList({QStringLiteral("*.in")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        const QString base = f.left(f.size() - 3);
        const QString menu = base.section(QLatin1Char('-'), 0, 0);
        if (menus.empty() || menus.back().name != menu)
            menus.push_back(Menu{menu, {}});
        menus.back().screens.push_back(
            Screen{base, readAll(fixtureDir() + f), readAll(fixtureDir() + base + QStringLiteral(".screen"))});
    }
    return menus;
}

inline vt::Emulation freshTerminal() { return vt::Emulation(24, 80, 0, vt::Mode::Vt100); }

}  // namespace vtfixtures
