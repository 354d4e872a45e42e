/*
 * Checks that platform::SplitCommandLine cuts a line into words by the Windows quoting rules, and
 * that platform::QuoteWord writes a word so that splitting gives it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLineWords.h"

namespace {

using Words = std::vector<std::string>;

struct Case {
    std::string line;
    Words words;
};

class SplitCommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheWindowsRuntime) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().words)
        << GetParam().line;
}

// Backslashes are special just before a double quote. Two there give one backslash and the quote
// still groups, so a\\"b c" is a\b c; a third makes the quote literal, so a\\\"b is a\"b. The sign
// > is an ordinary word.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        Case{"VOC2TZX.exe /maxp 20 game.voc game.tzx > output.txt",
             {"VOC2TZX.exe", "/maxp", "20", "game.voc", "game.tzx", ">", "output.txt"}},
        Case{"p  a\t\tb  ", {"p", "a", "b"}}, Case{"", {}}, Case{"   ", {}},
        Case{R"(p "my game.voc" x)", {"p", "my game.voc", "x"}},
        Case{R"(p a"b c"d)", {"p", "ab cd"}},
        Case{R"(p C:\tapes\game.cdt)", {"p", R"(C:\tapes\game.cdt)"}},
        Case{R"(p a\\b)", {"p", R"(a\\b)"}},
        Case{R"(p a\"b)", {"p", R"(a"b)"}},
        Case{R"(p a\\"b c")", {"p", R"(a\b c)"}},
        Case{R"(p a\\\"b)", {"p", R"(a\"b)"}},
        Case{R"(p "a""b")", {"p", R"(a"b)"}},
        Case{R"(p "unterminated word)", {"p", "unterminated word"}},
        Case{R"(p "")", {"p", ""}},
        Case{R"("C:\Program Files\VOC2TZX.exe" x)", {R"(C:\Program Files\VOC2TZX.exe)", "x"}},
        Case{R"(dir\prog\ x)", {R"(dir\prog\)", "x"}}));

TEST(QuoteWordTest, QuotedWordsSplitBackToThemselves) {
    for (const std::string word : {"plain", "my game.voc", R"(dir with\ trailing\)",
                                   R"(a"b)", R"(a\"b c)", "tab\there", ""}) {
        // The p takes the program's place, so the word is tried as an argument.
        const std::string line = "p " + platform::QuoteWord(word);
        EXPECT_EQ(platform::SplitCommandLine(line), (Words{"p", word})) << line;
    }
    // The round trip would also accept needless quotes; these two lines pin when they are written.
    EXPECT_EQ(platform::QuoteWord("game.voc"), "game.voc");
    EXPECT_EQ(platform::QuoteWord("my game.voc"), "\"my game.voc\"");
}

}  // namespace
