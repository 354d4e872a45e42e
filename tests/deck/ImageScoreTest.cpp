// The score the deck draws are judged by: a record counts only when its
// every byte up to the last CRC is in the image, in the tape's order, and a
// record whose CRCs check but that was never recorded is counted false.

#include <gtest/gtest.h>

#include "tools/deck/DeckTape.h"
#include "tools/deck/ImageScore.h"

namespace {

using tapesynth::Bytes;

// `partly_played`: the record (from 0) whose last byte plays only 3 bits.
testsupport::TzxFile Image(const std::vector<Bytes>& records, int partly_played = -1) {
    tapesynth::TzxTape tape;
    tape.Pause(2000);
    for (std::size_t k = 0; k < records.size(); ++k) {
        tape.Turbo(tapesynth::FirmwareTimings(2000), records[k], 1000,
                   static_cast<int>(k) == partly_played ? 3 : 8);
    }
    return testsupport::ReadTzx(tape.bytes());
}

std::vector<Bytes> RecordsOfTwoFiles() {
    std::vector<Bytes> records;
    for (const auto& file : deck::DeckFiles(deck::DrawDeck(3))) {
        for (auto& record : tapesynth::FirmwareRecords(file)) records.push_back(record);
    }
    return records;
}

struct ScoreCase {
    std::string name;
    std::function<void(std::vector<Bytes>&)> change;  // what the image holds instead
    int whole;
    int false_records;
    int partly_played = -1;  // a record whose last byte the image plays in part
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ImageScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ImageScoreTest, CountsWholeAndFalseRecords) {
    const auto records = RecordsOfTwoFiles();
    ASSERT_EQ(records.size(), 4u);
    auto held = records;
    GetParam().change(held);
    const deck::ImageScore score = deck::ScoreImage(Image(records), Image(held, GetParam().partly_played));
    EXPECT_EQ(score.expected, 4);
    EXPECT_EQ(score.whole, GetParam().whole);
    EXPECT_EQ(score.false_records, GetParam().false_records);
    EXPECT_EQ(score.missing.size(), static_cast<std::size_t>(4 - GetParam().whole));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageScoreTest,
    ::testing::Values(ScoreCase{"AllThere", [](auto&) {}, 4, 0},
                      // The trailer carries no data: a different or missing one is still whole.
                      ScoreCase{"TrailerCut", [](auto& r) { r[1].resize(r[1].size() - 4); }, 4, 0},
                      ScoreCase{"LastCrcByteCut", [](auto& r) { r[1].resize(r[1].size() - 5); }, 3,
                                0},
                      // Every byte there, but the last CRC byte played only in part.
                      ScoreCase{"LastCrcBytePartlyPlayed", [](auto& r) { r[1].resize(r[1].size() - 4); }, 3,
                                0, 1},
                      ScoreCase{"AByteWrong", [](auto& r) { r[3][200] ^= 0x10; }, 3, 0},
                      ScoreCase{"ARecordLost", [](auto& r) { r.erase(r.begin() + 2); }, 3, 0},
                      // Read out of order, a record is not the one the tape plays there.
                      ScoreCase{"TwoSwapped", [](auto& r) { std::swap(r[0], r[1]); }, 3, 0},
                      // A record of good CRCs never recorded: another file's data in its place.
                      ScoreCase{"ARecordNeverRecorded",
                                [](auto& r) {
                                    tapesynth::CpcFile other =
                                        tapesynth::SampleProgram("OTHER", 300);
                                    r[3] = tapesynth::FirmwareRecords(other)[1];
                                },
                                3, 1}),
    [](const auto& info) { return info.param.name; });

TEST(FileInImage, JoinsTheBlocksAsTheirHeadersSay) {
    tapesynth::CpcFile file = tapesynth::SampleProgram("LONG", 2300);  // two blocks
    const auto records = tapesynth::FirmwareRecords(file);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(deck::FileInImage(Image(records)), file.data);

    auto broken = records;
    broken[3][10] ^= 0x01;  // the second block's first segment, its CRC now wrong
    const auto carried = deck::FileInImage(Image(broken));
    EXPECT_EQ(carried.size(), 2048u);
}

}  // namespace
