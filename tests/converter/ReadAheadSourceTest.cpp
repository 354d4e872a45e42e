// A source read ahead gives the pieces, the damage and the notes of the
// source it reads, in order, and each piece's bytes stay as they were until
// the second call after it, also where the source reads every piece into
// one buffer of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/ReadAheadSource.h"

namespace {

using voc2tzx::PcmPiece;

// Piece k is `sizes[k]` frames of 8-bit mono, every byte k, read over the
// last one in a single buffer; after the last, damage when asked for.
class OneBufferSource : public voc2tzx::SampleSource {
public:
    OneBufferSource(std::vector<std::size_t> sizes, bool damaged) : sizes_(std::move(sizes)), damaged_(damaged) {}

    bool NextPiece(PcmPiece& piece) override {
        if (next_ == sizes_.size()) {
            if (damaged_) throw voc2tzx::InputError("cut short after piece " + std::to_string(next_));
            return false;
        }
        bytes_.assign(sizes_[next_], static_cast<std::uint8_t>(next_));
        piece = {bytes_.data(), bytes_.size(), {8, 1}, 44100};
        ++next_;
        return true;
    }
    std::string Description() const override { return "one buffer, " + std::to_string(next_) + " read"; }
    std::vector<std::string> TakeNotes() override { return {"read " + std::to_string(next_)}; }

private:
    std::vector<std::size_t> sizes_;
    bool damaged_;
    std::size_t next_ = 0;
    std::vector<std::uint8_t> bytes_;
};

bool AllAre(const PcmPiece& piece, std::uint8_t value) {
    for (std::size_t i = 0; i < piece.frames; ++i) {
        if (piece.bytes[i] != value) return false;
    }
    return true;
}

struct Case {
    std::string name;
    std::vector<std::size_t> sizes;
    bool damaged;
};

class ReadAheadSourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadAheadSourceTest, GivesThePiecesInOrderAndKeepsEachUntilTheSecondCallAfterIt) {
    const Case& c = GetParam();
    auto inner = std::make_unique<OneBufferSource>(c.sizes, c.damaged);
    PcmPiece first;
    ASSERT_TRUE(inner->NextPiece(first));
    voc2tzx::ReadAheadSource source(std::move(inner), first, 1000);
    // As the source described itself before reading ahead.
    EXPECT_EQ(source.Description(), "one buffer, 1 read");
    std::vector<PcmPiece> pieces{first};
    std::string damage;
    while (true) {
        PcmPiece piece;
        bool more = false;
        try {
            more = source.NextPiece(piece);
        } catch (const voc2tzx::InputError& error) {
            damage = error.what();
        }
        // The piece before is still as it was, while the source has read on.
        EXPECT_TRUE(AllAre(pieces.back(), static_cast<std::uint8_t>(pieces.size() - 1))) << pieces.size() - 1;
        if (!more) break;
        EXPECT_TRUE(AllAre(piece, static_cast<std::uint8_t>(pieces.size()))) << pieces.size();
        EXPECT_NE(source.LastPieceBuffer(), nullptr);
        pieces.push_back(piece);
    }
    ASSERT_EQ(pieces.size(), c.sizes.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) EXPECT_EQ(pieces[k].frames, c.sizes[k]) << k;
    EXPECT_EQ(damage, c.damaged ? "cut short after piece " + std::to_string(c.sizes.size()) : "");
    EXPECT_FALSE(source.NextPiece(pieces.back()));
    EXPECT_EQ(source.TakeNotes(), std::vector<std::string>{"read " + std::to_string(c.sizes.size())});
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, ReadAheadSourceTest,
    ::testing::Values(Case{"LargePieces", {5000, 4000, 3000, 2000}, false},
                      Case{"LargeAndSmallByTurns", {5000, 10, 4000, 1, 3000, 999, 1000}, false},
                      Case{"DamageAfterALargePiece", {5000, 4000}, true},
                      Case{"DamageAfterASmallPiece", {5000, 20}, true}, Case{"OnePiece", {3000}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
