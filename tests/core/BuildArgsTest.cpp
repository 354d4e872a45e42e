/*
 * Pins the exact text that BuildArgs composes from a ConversionSettings, a staging name and a
 * trial flag, and the exceptions it throws instead of returning one. Two tables drive
 * parameterized tests: the first compares complete texts for accepted settings, the second the
 * message of platform::ConversionError for unreadable numbers. Rows start from default settings
 * and change just the fields they are about, so the expected texts pin the defaults too. The plain
 * tests after them cover convert::CommandRefused, thrown for a double quote in a name and for a
 * text longer than 174 characters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "convert/BuildArgs.h"
#include "convert/CommandRefused.h"
#include "convert/Messages.h"
#include "platform/UserError.h"

namespace {

using convert::BuildArgs;
using convert::ConversionSettings;

struct Case {
    std::string name;
    // May be nullptr, which makes an empty std::function; Settings then leaves the defaults as
    // they are.
    std::function<void(ConversionSettings&)> change;
    std::string staging;
    bool trial;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is reported by its name and
// not as a dump of its members.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Sets the input name first, so that a row's change can still replace it. The test for an empty
// function is needed because calling one throws std::bad_function_call.
ConversionSettings Settings(const Case& c) {
    ConversionSettings settings;
    settings.vocfile = "game.voc";
    if (c.change) c.change(settings);
    return settings;
}

class BuildArgsTest : public ::testing::TestWithParam<Case> {};

TEST_P(BuildArgsTest, ComposesTheExactText) {
    const Case& c = GetParam();
    EXPECT_EQ(BuildArgs(Settings(c), c.staging, c.trial), c.expected);
}

// The options as the default settings give them. The blank at the end lets a row append the next
// option or the input name directly.
const std::string kDesign = "/maxp 20 /diff 30 /pilot 1024 /std 0 ";

// Number texts are read and written back in decimal: " 20", "$14" and "0x14" (1 * 16 + 4) each
// come out as 20, so those rows expect kDesign unchanged. An empty name is not put in quotes; the
// blanks on both sides of it stay, hence two after /cpc.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildArgsTest,
    ::testing::Values(
        Case{"DesignTrial", nullptr, "game.tzx", true, kDesign + "/cpc game.voc game.tzx"},
        Case{"DesignFinal", nullptr, "game.tzx", false, kDesign + "game.voc game.tzx"},
        Case{"Slock1Final", [](auto& s) { s.speedlock = 1; }, "game.tzx", false,
             kDesign + "/slock1 2 /slskip 4 game.voc game.tzx"},
        Case{"Slock4NoSkipTrial",
             [](auto& s) {
                 // A skip of "0" drops /slskip from the text altogether, where the default of 4
                 // writes "/slskip 4".
                 s.speedlock = 4;
                 s.slskip = "0";
             },
             "game.tzx", true, kDesign + "/slock4 /cpc game.voc game.tzx"},
        Case{"Slock3TakesItsOwnValue",
             [](auto& s) {
                 // Both values are set and differ, so taking the wrong field would show as 5 in
                 // place of 6.
                 s.speedlock = 3;
                 s.slock1val = "5";
                 s.slock3val = "6";
             },
             "game.tzx", false, kDesign + "/slock3 6 /slskip 4 game.voc game.tzx"},
        Case{"Slock2TakesNoValue",
             [](auto& s) {
                 // Texts that would be refused as numbers do no harm here: with speedlock 2
                 // neither value is read.
                 s.speedlock = 2;
                 s.slock1val = "abc";
                 s.slock3val = "abc";
             },
             "game.tzx", false, kDesign + "/slock2 /slskip 4 game.voc game.tzx"},
        Case{"NegativeSkipAppendsNothing",
             [](auto& s) {
                 s.speedlock = 2;
                 s.slskip = "-1";
             },
             "game.tzx", false, kDesign + "/slock2 game.voc game.tzx"},
        Case{"OffIgnoresBadSpeedlockTexts",
             [](auto& s) {
                 // With speedlock off the three speedlock fields are not checked, so even an empty
                 // text passes.
                 s.slskip = "x";
                 s.slock1val = "";
                 s.slock3val = "?";
             },
             "game.tzx", false, kDesign + "game.voc game.tzx"},
        Case{"OutOfRangeAndNegativePassUnchanged",
             [](auto& s) {
                 // BuildArgs checks that these texts are integers, not that they lie in a range.
                 s.maxp = "500";
                 s.std_v = "-3";
             },
             "game.tzx", false, "/maxp 500 /diff 30 /pilot 1024 /std -3 game.voc game.tzx"},
        Case{"LeadingSpaces", [](auto& s) { s.maxp = " 20"; }, "game.tzx", false,
             kDesign + "game.voc game.tzx"},
        Case{"DollarHex", [](auto& s) { s.maxp = "$14"; }, "game.tzx", false,
             kDesign + "game.voc game.tzx"},
        Case{"ZeroXHex", [](auto& s) { s.maxp = "0x14"; }, "game.tzx", false,
             kDesign + "game.voc game.tzx"},
        Case{"EmptyInputGivesTwoSpaces", [](auto& s) { s.vocfile = ""; }, "game.tzx", true,
             kDesign + "/cpc  game.tzx"},
        Case{"EmptyStagingEndsWithOneSpace", nullptr, "", false, kDesign + "game.voc "},
        Case{"NameWithBlankIsQuoted", [](auto& s) { s.vocfile = "my game.voc"; },
             "my game.tzx", false, kDesign + "\"my game.voc\" \"my game.tzx\""},
        Case{"UnixPathPassesUnchanged", [](auto& s) { s.vocfile = "/home/me/game.voc"; },
             "game.tzx", false, kDesign + "/home/me/game.voc game.tzx"}));

// Unlike in Case, change must be set in each row: the test calls it without looking, and an empty
// function would throw std::bad_function_call.
struct BadCase {
    std::string name;
    std::function<void(ConversionSettings&)> change;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BuildArgsRejectsTest : public ::testing::TestWithParam<BadCase> {};

// Where several fields are bad, the one reported shows the order of checking: std_v, pilot, diff,
// maxp. Callers see a single message, so a change of that order changes what the user reads.
TEST_P(BuildArgsRejectsTest, NamesTheFirstBadField) {
    ConversionSettings settings;
    settings.vocfile = "game.voc";
    GetParam().change(settings);
    try {
        BuildArgs(settings, "game.tzx", true);
        // FAIL records the failure and returns, so a call that throws nothing cannot pass
        // unnoticed.
        FAIL() << "accepted";
    } catch (const platform::ConversionError& error) {
        // The message is a std::string, so the texts are compared and not two pointers.
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildArgsRejectsTest,
    ::testing::Values(
        BadCase{"TrailingSpace", [](auto& s) { s.maxp = "20 "; },
                "'20 ' is not a valid integer value"},
        BadCase{"SignedHex", [](auto& s) { s.maxp = "-$14"; },
                "'-$14' is not a valid integer value"},
        BadCase{"EmptyField", [](auto& s) { s.pilot = ""; }, "'' is not a valid integer value"},
        BadCase{"StdBeforePilot",
                [](auto& s) {
                    // Each field gets its own letter, so the quoted text in the message tells
                    // which one was checked first.
                    s.maxp = "m";
                    s.diff = "d";
                    s.pilot = "p";
                    s.std_v = "s";
                },
                "'s' is not a valid integer value"},
        BadCase{"PilotBeforeDiffAndMaxp",
                [](auto& s) {
                    s.maxp = "m";
                    s.diff = "d";
                    s.pilot = "p";
                },
                "'p' is not a valid integer value"},
        BadCase{"DiffBeforeMaxp",
                [](auto& s) {
                    s.maxp = "m";
                    s.diff = "d";
                },
                "'d' is not a valid integer value"},
        BadCase{"SpeedlockValueBeforeSkip",
                [](auto& s) {
                    // The value belonging to the chosen speedlock is checked before the skip, the
                    // order in which they stand in the text.
                    s.speedlock = 1;
                    s.slock1val = "v";
                    s.slskip = "k";
                },
                "'v' is not a valid integer value"},
        BadCase{"Slock2ChecksSkip",
                [](auto& s) {
                    // Speedlock 2 writes no value of its own, but its skip is still read and must
                    // be a number.
                    s.speedlock = 2;
                    s.slskip = "k";
                },
                "'k' is not a valid integer value"}));

TEST(BuildArgsRefusalTest, RefusesANameWithADoubleQuote) {
    ConversionSettings settings;
    settings.vocfile = "say \"hi\".voc";
    EXPECT_THROW(BuildArgs(settings, "game.tzx", true), convert::CommandRefused);
    // Back to a plain input name, so that the quote in the staging name is the one reason left for
    // refusing.
    settings.vocfile = "game.voc";
    EXPECT_THROW(BuildArgs(settings, "a\"b.tzx", true), convert::CommandRefused);
}

TEST(BuildArgsRefusalTest, TakesExactly174CharactersAndRefusesOneMore) {
    ConversionSettings settings;
    const std::string head = kDesign + "/cpc ";  // 42 characters
    const std::string staging = "game.tzx";
    // What is left for the input name: 174 - 42 - 1 - 8 = 123, the 1 being the blank between the
    // two names.
    const std::size_t room = 174 - head.size() - 1 - staging.size();
    settings.vocfile = std::string(room, 'v');
    EXPECT_EQ(BuildArgs(settings, staging, true).size(), 174u);

    // 126 characters make a text of 42 + 126 + 1 + 8 = 177, which is 3 over the limit; the message
    // must give that excess.
    settings.vocfile = std::string(room + 3, 'v');
    try {
        BuildArgs(settings, staging, true);
        FAIL() << "accepted";
    } catch (const convert::CommandRefused& error) {
        EXPECT_EQ(error.what(),
                  convert::messages::ArgumentsTooLong(3, settings.vocfile, staging));
        // The line above builds its expected text with the message function itself, so the wording
        // of the number is checked here on its own.
        EXPECT_NE(std::string(error.what()).find("by 3 characters"), std::string::npos);
    }
}

}  // namespace

namespace {

// Options with long values are listed in the message next to the names, in the order of the
// command line.
TEST(BuildArgsRefusalTest, LongNumbersAreNamedWhenTheyMakeTheTextTooLong) {
    ConversionSettings settings;
    settings.maxp = "2000000000";
    settings.pilot = "-1999999999";
    settings.speedlock = 1;
    settings.slock1val = "123456789";
    settings.vocfile = std::string(100, 'v') + ".voc";
    // "/maxp 2000000000 /diff 30 /pilot -1999999999 /std 0 /slock1 123456789 /slskip 4 /cpc "
    // is 85 characters, the names 104 + 1 + 8.
    const std::size_t excess = 85 + 113 - 174;
    try {
        BuildArgs(settings, "game.tzx", true);
        FAIL() << "accepted";
    } catch (const convert::CommandRefused& error) {
        const std::string text = error.what();
        EXPECT_EQ(text, convert::messages::ArgumentsTooLong(
                            excess, settings.vocfile, "game.tzx",
                            {{"/maxp", "2000000000"}, {"/pilot", "-1999999999"}, {"/slock1", "123456789"}}));
        EXPECT_NE(text.find("by " + std::to_string(excess) + " characters"), std::string::npos);
        EXPECT_NE(text.find("/maxp '2000000000', /pilot '-1999999999' and /slock1 '123456789'"),
                  std::string::npos)
            << text;
        // The short default of /diff adds little to the length and must not be listed.
        EXPECT_EQ(text.find("/diff"), std::string::npos);
    }
}

}  // namespace
