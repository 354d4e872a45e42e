#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "convert/CommandRefused.h"
#include "convert/FileNameRules.h"

namespace {

struct Case {
    std::string name;
    std::string stripped;
    std::string staging;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "'" << c.name << "'"; }

// The same case for a system whose separator is "/": the two characters
// change roles.
Case Mirrored(Case c) {
    for (std::string* text : {&c.name, &c.stripped, &c.staging}) {
        std::transform(text->begin(), text->end(), text->begin(), [](char ch) {
            return ch == '\\' ? '/' : ch == '/' ? '\\' : ch;
        });
    }
    return c;
}

const Case kCases[] = {
    {R"(C:\tapes\Game.cdt)", "Game.cdt", "Game.tzx"},
    {"my.game.cdt", "my.game.cdt", "my.tzx"},
    {"Game", "Game", "Game"},
    {"Game.", "Game.", "Game.tzx"},
    {".cdt", ".cdt", ".tzx"},
    {R"(\Game.cdt)", R"(\Game.cdt)", R"(\Game.tzx)"},
    {R"(C:\tapes\)", R"(C:\tapes\)", R"(C:\tapes\)"},
    {"tapes/game.cdt", "tapes/game.cdt", "tapes/game.tzx"},
    {"", "", ""},
    {R"(D:\rec.old\game)", "game", "game"},
    {R"(a\b)", "b", "b"},
    {R"(\\server\share\x.cdt)", "x.cdt", "x.tzx"},
    {"GAME.TZX", "GAME.TZX", "GAME.tzx"},
};

class FileNameRulesTest : public ::testing::TestWithParam<Case> {};

TEST_P(FileNameRulesTest, WindowsRule) {
    std::string name = GetParam().name;
    convert::StripPath(name, '\\');
    EXPECT_EQ(name, GetParam().stripped);
    EXPECT_EQ(convert::MakeStagingName(GetParam().name, '\\'), GetParam().staging);
}

TEST_P(FileNameRulesTest, MirroredForSlash) {
    const Case c = Mirrored(GetParam());
    std::string name = c.name;
    convert::StripPath(name, '/');
    EXPECT_EQ(name, c.stripped);
    EXPECT_EQ(convert::MakeStagingName(c.name, '/'), c.staging);
}

INSTANTIATE_TEST_SUITE_P(Table, FileNameRulesTest, ::testing::ValuesIn(kCases));

TEST(MakeStagingNameTest, TakesA499CharacterNameAndRefusesLonger) {
    const std::string fits = std::string(495, 'd') + "/a.cdt";
    ASSERT_EQ(fits.size(), 501u);
    EXPECT_THROW(convert::MakeStagingName(fits, '/'), convert::CommandRefused);
    EXPECT_EQ(convert::MakeStagingName(fits.substr(2), '/'), "a.tzx");
}

}  // namespace
