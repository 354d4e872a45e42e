/*
 * Checks that platform::WithFullStop appends a full stop when the last character sorts after '.',
 * as a letter or digit does; a quote, a bracket, a full stop or empty text stays unchanged.
 */
#include <gtest/gtest.h>

#include "platform/ErrorText.h"

namespace {

TEST(ErrorTextTest, AddsFullStopOnlyAfterCharactersSortingAfterDot) {
    EXPECT_EQ(platform::WithFullStop("'abc' is not a valid integer value"),
              "'abc' is not a valid integer value.");
    EXPECT_EQ(platform::WithFullStop("Try again."), "Try again.");
    EXPECT_EQ(platform::WithFullStop("(see above)"), "(see above)");
    EXPECT_EQ(platform::WithFullStop("name 'a'"), "name 'a'");
    EXPECT_EQ(platform::WithFullStop("size 42"), "size 42.");
    EXPECT_EQ(platform::WithFullStop(""), "");
}

}  // namespace
