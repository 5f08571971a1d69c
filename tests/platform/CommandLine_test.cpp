#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, SplitsAsAShellWouldWithoutExpanding)
{
    struct Case { const char* text; QStringList words; };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"viewer", {"viewer"}},
        {"  /usr/bin/seo-help   --new-window ", {"/usr/bin/seo-help", "--new-window"}},
        {"'/opt/my viewer/run' -x", {"/opt/my viewer/run", "-x"}},
        {"\"/opt/my viewer/run\" -x", {"/opt/my viewer/run", "-x"}},
        {"say \"a \\\"b\\\" c\"", {"say", "a \"b\" c"}},
        {"'a\\b' \"c\\d\"", {"a\\b", "c\\d"}},
        {"my\\ editor $HOME *", {"my editor", "$HOME", "*"}},
        {"'' x", {"", "x"}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::Split(QString::fromUtf8(c.text)), c.words) << c.text;
}

}  // namespace
