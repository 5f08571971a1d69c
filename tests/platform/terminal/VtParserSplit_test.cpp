// The parser keeps its state between calls: each vttest fixture fed in two
// pieces, split at every byte position, gives the same screen (and the same
// replies) as the whole fixture fed at once.
#include "VtFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
bool sameScreen(const vt::Emulation& a, const vt::Emulation& b)
{
    if (a.cursorRow() != b.cursorRow() || a.cursorColumn() != b.cursorColumn())
        return false;
    const vt::Screen& x = a.screen();
    const vt::Screen& y = b.screen();
    for (int r = 0; r < x.rows(); ++r)
        if (!std::equal(x.row(r), x.row(r) + x.columns(), y.row(r)))
            return false;
    return true;
}
}  // namespace

TEST(VtParserSplit, EveryFixtureSplitAtEveryByteGivesTheSameScreen)
{
    const std::vector<vtfixtures::Menu> menus = vtfixtures::loadMenus();
    ASSERT_FALSE(menus.empty());
    std::size_t checked = 0;
    for (const vtfixtures::Menu& menu : menus) {
        vt::Emulation before = vtfixtures::freshTerminal();
        for (const vtfixtures::Screen& screen : menu.screens) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(screen.input.data());
            const std::size_t n = screen.input.size();
            vt::Emulation whole = before;
            whole.feed(bytes, n);
            const std::string wholeReplies = whole.takeReplies();
            ASSERT_EQ(vt::dumpScreen(whole), screen.expected) << screen.name.toStdString();
            for (std::size_t at = 1; at < n; ++at) {
                vt::Emulation split = before;
                split.feed(bytes, at);
                split.feed(bytes + at, n - at);
                ASSERT_TRUE(sameScreen(split, whole)) << screen.name.toStdString() << " split at byte " << at
                                                      << "\n" << vt::dumpScreen(split, true);
                ASSERT_EQ(split.takeReplies(), wholeReplies) << screen.name.toStdString() << " split at " << at;
                ++checked;
            }
            // One byte at a time: a split at every position at once.
            vt::Emulation bytewise = before;
            for (std::size_t i = 0; i < n; ++i)
                bytewise.feed(bytes + i, 1);
            EXPECT_TRUE(sameScreen(bytewise, whole)) << screen.name.toStdString() << " fed byte by byte";
            before = whole;
        }
    }
    EXPECT_GT(checked, 1000u);
}
