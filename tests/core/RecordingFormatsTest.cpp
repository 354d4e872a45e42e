#include <gtest/gtest.h>

#include <string>

#include "converter/RecordingFormats.h"

namespace {

using converter::RecordingFormat;
using converter::RecordingReader;

// The texts as users have known them: the help's list and the open
// dialog's filters stay as they were when each was spelt out by hand.
TEST(RecordingFormatsTest, TheTableGivesTheTextsUsersKnow) {
    EXPECT_EQ(converter::RecordingFormatNames(), "VOC, WAV, RF64, W64, FLAC, AIFF, Ogg, CSW");
    EXPECT_EQ(converter::RecordingDialogFilter(),
              "All Recordings|*.VOC;*.WAV;*.RF64;*.W64;*.FLAC;*.AIF;*.AIFF;*.AIFC;*.OGG;*.OGA;"
              "*.OPUS;*.CSW|VOC Files|*.VOC|WAV Files|*.WAV;*.RF64;*.W64|FLAC Files|*.FLAC|"
              "AIFF Files|*.AIF;*.AIFF;*.AIFC|Ogg Files|*.OGG;*.OGA;*.OPUS|CSW Files|*.CSW|"
              "All Files|*.*");
}

// Only formats next to each other share a filter: one listed apart from
// its kind gets a filter of its own again, so no pattern is lost or moved.
TEST(RecordingFormatsTest, OnlyNeighboursShareAFilter) {
    const RecordingFormat formats[] = {
        {"A", "Ours", "*.A", RecordingReader::voc},
        {"B", "Theirs", "*.B;*.BB", RecordingReader::sound_file},
        {"C", "Ours", "*.C", RecordingReader::csw},
        {"D", "Ours", "*.D", RecordingReader::csw},
    };
    EXPECT_EQ(converter::RecordingDialogFilter(formats),
              "All Recordings|*.A;*.B;*.BB;*.C;*.D|Ours|*.A|Theirs|*.B;*.BB|Ours|*.C;*.D|"
              "All Files|*.*");
    EXPECT_EQ(converter::RecordingFormatNames(formats), "A, B, C, D");
    EXPECT_EQ(converter::RecordingFormatNames({}), "");
}

}  // namespace
