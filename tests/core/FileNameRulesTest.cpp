/*
 * Checks how convert derives names from paths: StripPath cuts the folder off in place,
 * MakeStagingName strips the name and gives it the ending .tzx, and NameForEdit picks the spelling
 * shown for a chosen file. The first two take the separator as an argument, so one table serves
 * both systems. NameForEdit is tried on real files in a temporary working directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "convert/CommandRefused.h"
#include "convert/FileNameRules.h"
#include "support/TempWorkDir.h"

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
    // Swaps both characters in a single pass; replacing one after the other would leave just one
    // kind. The row came by value, so the table keeps its own spelling.
    for (std::string* text : {&c.name, &c.stripped, &c.staging}) {
        std::transform(text->begin(), text->end(), text->begin(), [](char ch) {
            return ch == '\\' ? '/' : ch == '/' ? '\\' : ch;
        });
    }
    return c;
}

// The ending begins at the first dot, so my.game.cdt gives my.tzx. The folder goes first, so the
// dot in rec.old does not count. A separator at the very start or the very end does not split the
// name, which then stays whole.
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
    // A copy, because StripPath changes its argument.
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
    // The length is measured with the folder: 495 + 6 = 501 characters are refused although a.tzx
    // would be short. Without the first two, 499 pass.
    const std::string fits = std::string(495, 'd') + "/a.cdt";
    ASSERT_EQ(fits.size(), 501u);
    EXPECT_THROW(convert::MakeStagingName(fits, '/'), convert::CommandRefused);
    EXPECT_EQ(convert::MakeStagingName(fits.substr(2), '/'), "a.tzx");
}

}  // namespace

// What a file picker's edit receives, for files in real folders.
class NameForEditTest : public testsupport::TempWorkDir {};

TEST_F(NameForEditTest, BareOnlyInTheWorkingDirectoryElseAFolderThatFindsTheFile) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path("rec") / "my tapes");
    // Two files of the same name with different contents, so a name leading to the wrong folder
    // shows when they are read.
    WriteFile("game.voc", "here");
    WriteFile(fs::path("rec") / "my tapes" / "game.voc", "there");
    const fs::path far = dir().root_path() / "x.voc";
    struct Row {
        fs::path chosen;
        fs::path expected;
    };
    const Row rows[] = {
        {dir() / "game.voc", "game.voc"},
        // The working directory however it is spelt.
        {dir() / "rec" / ".." / "game.voc", "game.voc"},
        {dir() / "rec" / "my tapes" / "game.voc", fs::path("rec") / "my tapes" / "game.voc"},
        // Up and down again beats the whole path when shorter ...
        {dir().parent_path() / "z.voc", fs::path("..") / "z.voc"},
        // ... and not when longer.
        {far, far},
        {"game.voc", "game.voc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen.string());
        const std::string shown = convert::NameForEdit(row.chosen.string());
        EXPECT_EQ(shown, row.expected.string());
        // Some rows name files that were never written; for those the spelling alone is checked.
        if (fs::exists(row.chosen)) {
            EXPECT_EQ(ReadFile(shown), ReadFile(row.chosen));
        }
    }
}
