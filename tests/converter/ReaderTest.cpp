// The readers on small hand-made files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "converter/VocBytes.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

using testsupport::VocBytes;

struct Piece {
    std::vector<float> samples;
    double rate;
};

std::vector<Piece> ReadAll(const std::string& name) {
    auto source = voc2tzx::OpenRecording(name);
    std::vector<Piece> pieces;
    std::vector<float> samples;
    double rate = 0;
    while (source->Next(samples, rate)) pieces.push_back({samples, rate});
    return pieces;
}

std::vector<float> Joined(const std::vector<Piece>& pieces) {
    std::vector<float> all;
    for (const auto& p : pieces) all.insert(all.end(), p.samples.begin(), p.samples.end());
    return all;
}

class ReaderTest : public testsupport::TempWorkDir {};

TEST_F(ReaderTest, EightBitSoundWithTheRateFromItsDivisor) {
    WriteFile("a.voc", VocBytes().Sound8({128, 255, 0}).Terminator().str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].rate, 1000000.0 / 23, 1e-6);
    EXPECT_EQ(pieces[0].samples, (std::vector<float>{0.0f, 127 / 128.0f, -1.0f}));
}

TEST_F(ReaderTest, AMissingTerminatorIsAccepted) {
    WriteFile("a.voc", VocBytes().Sound8({128, 192}).str());
    EXPECT_EQ(Joined(ReadAll("a.voc")).size(), 2u);
}

TEST_F(ReaderTest, RepeatsPlayTheirBlocksCountPlusOneTimes) {
    WriteFile("a.voc", VocBytes()
                           .Block(6, {2, 0})
                           .Sound8({192})
                           .Block(7, {})
                           .Sound8({64})
                           .Terminator()
                           .str());
    EXPECT_EQ(Joined(ReadAll("a.voc")), (std::vector<float>{0.5f, 0.5f, 0.5f, -0.5f}));
}

TEST_F(ReaderTest, AnEndlessRepeatIsReadOnce) {
    WriteFile("a.voc", VocBytes().Block(6, {0xFF, 0xFF}).Sound8({192}).Block(7, {}).str());
    auto source = voc2tzx::OpenRecording("a.voc");
    std::vector<float> samples;
    double rate = 0;
    int pieces = 0;
    while (source->Next(samples, rate)) ++pieces;
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(source->TakeNotes().size(), 1u);
}

TEST_F(ReaderTest, SilenceMarkersAndTextsBetweenSounds) {
    WriteFile("a.voc", VocBytes()
                           .Sound8({255})
                           .Block(3, {99, 0, 156})  // 100 samples at 10 kHz
                           .Block(4, {1, 0})
                           .Block(5, {'h', 'i', 0})
                           .Sound8({0})
                           .Terminator()
                           .str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].samples, std::vector<float>(100, 0.0f));
    EXPECT_DOUBLE_EQ(pieces[1].rate, 10000);
}

// Silence is handed out from a chunk made for it: a short one first, then
// longer ones in the same format, so that each needs more than the chunk
// before held, and some run past a whole chunk.
TEST_F(ReaderTest, SilencesLongerThanTheOneBeforeAreWholeAndSilent) {
    const struct {
        const char* what;
        unsigned bits;
        std::vector<unsigned> lengths;  // samples of each silence, in turn
    } cases[] = {
        {"growing, 8-bit", 8, {1, 16, 17, 4096, 65536, 65537, 200000}},
        {"shrinking, then growing again, 8-bit", 8, {3000, 2, 2999, 3001}},
        {"16-bit", 16, {5, 70000, 6, 7}},
    };
    for (const auto& c : cases) {
        VocBytes voc(0x0114);
        // A sample of half the full level before and after each silence.
        const auto marker = [&] {
            if (c.bits == 16) {
                voc.Sound9(10000, 16, 1, 4, {0x00, 0x40});
            } else {
                voc.Sound8({192});
            }
        };
        marker();
        for (const unsigned n : c.lengths) {
            // A silence block holds at most 65,536 samples: longer ones take several.
            for (unsigned left = n; left > 0;) {
                const unsigned take = std::min(left, 65536u) - 1;
                voc.Block(3, {static_cast<std::uint8_t>(take), static_cast<std::uint8_t>(take >> 8), 156});
                left -= take + 1;
            }
            marker();
        }
        WriteFile("a.voc", voc.Terminator().str());
        const std::vector<float> all = Joined(ReadAll("a.voc"));
        std::size_t at = 1;
        for (const unsigned n : c.lengths) {
            ASSERT_LE(at + n + 1, all.size()) << c.what;
            EXPECT_EQ(std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                         all.begin() + static_cast<std::ptrdiff_t>(at + n)),
                      std::vector<float>(n, 0.0f))
                << c.what << ": the silence of " << n;
            EXPECT_EQ(all[at + n], 0.5f) << c.what << ": the sound after the silence of " << n;
            at += n + 1;
        }
        EXPECT_EQ(all.size(), at) << c.what;
    }
}

TEST_F(ReaderTest, ExtendedBlockGivesStereoWhichIsMixedToMono) {
    // 256,000,000 / (2 * (65536 - tc)) = 22054 Hz for tc = 59732.
    WriteFile("a.voc", VocBytes()
                           .Block(8, {0x54, 0xE9, 0, 1})
                           .Sound8({255, 1, 192, 192}, 0, 7)  // its own codec byte is ignored
                           .str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].rate, 22053.76, 0.01);
    ASSERT_EQ(pieces[0].samples.size(), 2u);
    EXPECT_NEAR(pieces[0].samples[0], 0.0f, 1e-6);
    EXPECT_NEAR(pieces[0].samples[1], 0.5f, 1e-6);
}

TEST_F(ReaderTest, SixteenBitFramesMayContinueInTheNextBlock) {
    WriteFile("a.voc", VocBytes(0x0114)
                           .Sound9(48000, 16, 1, 4, {0x00, 0x40, 0x00})
                           .Block(2, {0xC0})
                           .Terminator()
                           .str());
    const auto all = Joined(ReadAll("a.voc"));
    EXPECT_EQ(all, (std::vector<float>{0.5f, -0.5f}));
}

TEST_F(ReaderTest, TheOddByteOfASixteenBitBlockIsNotCarriedIntoTheNextBlock) {
    WriteFile("a.voc", VocBytes(0x0114)
                           .Sound9(48000, 16, 1, 4, {0x00, 0x40, 0xAA})
                           .Sound9(48000, 16, 1, 4, {0x00, 0xC0})
                           .Terminator()
                           .str());
    EXPECT_EQ(Joined(ReadAll("a.voc")), (std::vector<float>{0.5f, -0.5f}));
}

// 16-bit samples of 0x4000, the last four given.
std::vector<std::uint8_t> Sixteen(std::size_t count, std::vector<std::uint8_t> last8) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 4 < count; ++i) bytes.insert(bytes.end(), {0x00, 0x40});
    bytes.insert(bytes.end(), last8.begin(), last8.end());
    return bytes;
}

// Type 9 as sox writes it: the length counts the 12-byte sub-header as 4.
std::string SoxType9(const std::vector<std::uint8_t>& samples) {
    VocBytes voc(0x0114);
    voc.Sound9(22050, 16, 1, 4, samples);
    std::string bytes = voc.str();
    const unsigned stated = static_cast<unsigned>(samples.size() + 12 - 8);
    bytes[27] = static_cast<char>(stated & 0xFF);
    bytes[28] = static_cast<char>((stated >> 8) & 0xFF);
    bytes[29] = static_cast<char>(stated >> 16);
    return bytes + '\0';
}

struct ChainCase {
    std::string name;
    std::function<std::string()> file;
    std::size_t samples;
    std::string note;  // a piece of the one note expected; empty for none
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainTest : public ReaderTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, ASoundBlockRunsAsFarAsTheBlocksAfterItAllow) {
    const ChainCase& c = GetParam();
    WriteFile("a.voc", c.file());
    auto source = voc2tzx::OpenRecording("a.voc");
    std::vector<float> samples;
    double rate = 0;
    std::size_t count = 0;
    while (source->Next(samples, rate)) count += samples.size();
    EXPECT_EQ(count, c.samples);
    const auto notes = source->TakeNotes();
    if (c.note.empty()) {
        EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("'a.voc': the sound at offset 26 is read to the end: " + c.note),
                  std::string::npos)
            << notes[0];
    }
}

constexpr std::size_t k16Mb = std::size_t{1} << 24;

INSTANTIATE_TEST_SUITE_P(
    Table, ChainTest,
    ::testing::Values(
        // The 8 bytes past the stated end begin with a zero, like a terminator.
        ChainCase{"SoxType9EndingInZeros", [] { return SoxType9(Sixteen(1000, {0, 0, 0, 0, 0, 0, 0, 0})); },
                  1000, "sox stated its length 8 bytes short."},
        // ... or like a whole block of type 2.
        ChainCase{"SoxType9EndingLikeABlock",
                  [] { return SoxType9(Sixteen(1000, {2, 0, 0, 0, 0x34, 0x12, 0x78, 0x56})); }, 1000,
                  "sox stated its length 8 bytes short."},
        // Its rest of 8 bytes and a terminator is what sox leaves, yet it adds up.
        ChainCase{"Type9ThenATextThatAddsUp",
                  [] {
                      return VocBytes(0x0114)
                          .Sound9(22050, 16, 1, 4, Sixteen(1000, {0, 1, 0, 1, 0, 1, 0, 1}))
                          .Block(5, {'a', 'b', 'c', 0})
                          .Terminator()
                          .str();
                  },
                  1000, ""},
        ChainCase{"NoBlockAfterTheSound",
                  [] {
                      return VocBytes().Sound8(std::vector<std::uint8_t>(100, 128)).Raw({0xEE, 1, 2, 3, 4})
                          .Terminator().str();
                  },
                  105, "the sections after it do not add up."},
        // A block too short for its fields is no block: the sound goes on over it.
        ChainCase{"ShortBlockRightAfterTheSound",
                  [] {
                      return VocBytes()
                          .Sound8(std::vector<std::uint8_t>(100, 128))
                          .Raw({1, 0, 0, 0})
                          .Sound8(std::vector<std::uint8_t>(50, 128))
                          .Terminator()
                          .str();
                  },
                  100 + 4 + 4 + 2 + 50, "the sections after it do not add up."},
        // 2^24 + 1 bytes of body: the stated length is 1, less than its fields.
        ChainCase{"WrappedLengthSmallerThanTheFields",
                  [] {
                      std::vector<std::uint8_t> body{233, 0};
                      body.resize(k16Mb + 1, 128);
                      std::string bytes = VocBytes().Block(1, body).Terminator().str();
                      return bytes;
                  },
                  k16Mb - 1, "its length was stored modulo 16 MB."},
        // Continuation blocks that make the rest 16 MB past the first's end.
        ChainCase{"WholeChainThatLooksWrapped",
                  [] {
                      VocBytes voc(0x0114);
                      voc.Sound9(44100, 8, 1, 0, std::vector<std::uint8_t>(4084, 128));
                      const std::vector<std::uint8_t> more(4092, 128);
                      for (int i = 0; i < 4096; ++i) voc.Block(2, more);
                      return voc.Terminator().str();
                  },
                  4084 + 4096 * 4092, ""}),
    [](const auto& info) { return info.param.name; });

// The converter works on one piece while it reads the next: a piece's bytes
// must stay as they were until the call after that.
TEST_F(ReaderTest, APieceStaysAsItWasWhileTheNextIsRead) {
    // Sample values that differ from piece to piece, so that a piece read
    // over by the next shows.
    const auto ramp = [](std::size_t n, unsigned seed) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
        return bytes;
    };
    const std::size_t big = (std::size_t{5} << 20) / 2 + 3;  // two and a half reading pieces
    std::string wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24);
    wav += std::string("\x44\xAC\0\0\x44\xAC\0\0\x01\0\x08\0data", 16);
    const std::uint32_t data = static_cast<std::uint32_t>(big);
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(data >> (8 * i)));
    for (std::uint8_t b : ramp(big, 1)) wav.push_back(static_cast<char>(b));
    // Pulses of a piece each, so that every piece is of the other level.
    std::string csw("Compressed Square Wave\x1A\x01\x01\x44\xAC\x01\x01\0\0\0", 32);
    for (int i = 0; i < 3; ++i) csw += std::string("\0\0\0\x10\0", 5);
    const struct {
        std::string what, bytes;
    } files[] = {
        {"sound in several pieces", VocBytes(0x0114).Sound9(44100, 8, 1, 0, ramp(big, 3)).Terminator().str()},
        {"silence between sounds, and silence of a new format after a 16-bit sound",
         VocBytes(0x0114)
             .Sound8(ramp(1000, 5))
             .Block(3, {0xFF, 0xFF, 156})  // 65,536 samples: one silence chunk
             .Block(3, {0x10, 0x00, 156})
             .Sound9(44100, 16, 1, 4, ramp(2000, 9))
             .Block(3, {0xFF, 0xFF, 156})
             .Sound9(44100, 8, 2, 0, {})  // a new format, and straight on to silence in it
             .Block(3, {0xFF, 0xFF, 156})
             .Sound9(44100, 8, 2, 0, ramp(3000, 11))
             .Block(3, {0x20, 0x00, 156})
             .Terminator()
             .str()},
        {"silences each longer than the one before, in one format",
         VocBytes(0x0114)
             .Sound8(ramp(100, 7))
             .Block(3, {0x0F, 0x00, 156})
             .Block(3, {0xFF, 0x0F, 156})
             .Block(3, {0xFF, 0xFF, 156})
             .Block(3, {0xFF, 0xFF, 156})
             .Terminator()
             .str()},
        // Markers between them, so that each continuation is a piece of its own.
        {"16-bit frames split between blocks",
         VocBytes(0x0114)
             .Sound9(48000, 16, 1, 4, ramp(4, 13))
             .Block(4, {0x01, 0x00})
             .Block(2, {0x11})  // no whole frame yet
             .Block(4, {0x02, 0x00})
             .Block(2, ramp(5, 17))
             .Block(4, {0x03, 0x00})
             .Block(2, ramp(4, 19))
             .Terminator()
             .str()},
        {"WAV in several pieces", wav},
        {"CSW in several pieces", csw},
    };
    for (const auto& file : files) {
        WriteFile("a.voc", file.bytes);
        auto source = voc2tzx::OpenRecording("a.voc");
        voc2tzx::PcmPiece piece, last;
        std::vector<std::uint8_t> last_bytes;
        int pieces = 0;
        while (source->NextPiece(piece)) {
            if (last.bytes != nullptr) {
                EXPECT_TRUE(std::equal(last_bytes.begin(), last_bytes.end(), last.bytes))
                    << file.what << ": piece " << pieces << " changed while the next was read";
            }
            last = piece;
            last_bytes.assign(piece.bytes, piece.bytes + piece.Bytes());
            ++pieces;
        }
        EXPECT_GE(pieces, 3) << file.what;
    }
}

// Creative's own tools wrote a long sound as a type 1 block followed by type
// 2 blocks of 64 KB; they are read on into pieces as large as one block's
// would be, and damage in a later block leaves the sound before it whole.
TEST_F(ReaderTest, ContinuationBlocksAreReadAsLargePieces) {
    constexpr std::size_t kBlockBytes = 65536;
    constexpr int kBlocks = 40;  // two and a half pieces
    std::vector<std::uint8_t> sound;
    for (std::size_t i = 0; i < kBlockBytes * kBlocks; ++i) sound.push_back(static_cast<std::uint8_t>(i * 13 % 251));
    const auto continued = [&](int blocks) {
        VocBytes voc;
        voc.Sound8({sound.begin(), sound.begin() + kBlockBytes});
        for (int b = 1; b < blocks; ++b) {
            const auto from = sound.begin() + static_cast<std::ptrdiff_t>(b * kBlockBytes);
            voc.Block(2, {from, from + kBlockBytes});
        }
        return voc;
    };
    const auto first = [&](int blocks, std::vector<std::uint8_t> then) {
        // Put in front of `then`: GCC 12 takes an append to a copy of
        // `sound` for a write past its end (-Werror=array-bounds).
        then.insert(then.begin(), sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(blocks * kBlockBytes));
        return then;
    };
    const struct {
        std::string what, bytes;
        std::vector<std::uint8_t> sound;
        std::size_t pieces;
        bool damaged;
    } cases[] = {
        {"whole", continued(kBlocks).Terminator().str(), sound, 3, false},
        // The header of the block after the 20th cut off by the end of the file.
        {"cut in a block's header", continued(20).Raw({2, 0}).str(), first(20, {}), 2, true},
        // The 21st block says it is longer than what is left of the file.
        {"cut in a block's samples", continued(20).Raw({2, 0, 0, 1, 7, 7, 7}).str(), first(20, {7, 7, 7}), 2, true},
    };
    for (const auto& c : cases) {
        WriteFile("a.voc", c.bytes);
        auto source = voc2tzx::OpenRecording("a.voc");
        voc2tzx::PcmPiece piece;
        std::vector<std::uint8_t> read;
        std::size_t pieces = 0;
        std::string error;
        try {
            while (source->NextPiece(piece)) {
                read.insert(read.end(), piece.bytes, piece.bytes + piece.Bytes());
                ++pieces;
                EXPECT_LE(piece.Bytes(), voc2tzx::kMostPieceBytes) << c.what;
            }
        } catch (const voc2tzx::InputError& e) {
            error = e.what();
        }
        EXPECT_EQ(pieces, c.pieces) << c.what;
        EXPECT_TRUE(read == c.sound) << c.what << ": " << read.size() << " bytes read of " << c.sound.size();
        EXPECT_EQ(!error.empty(), c.damaged) << c.what << ": " << error;
        if (c.damaged) {
            EXPECT_NE(error.find("a.voc"), std::string::npos) << error;
        }
    }
}

TEST_F(ReaderTest, WavIsRecognisedByContentWhateverItsName) {
    std::string wav("RIFF\x2A\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24);
    wav += std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data\x06\0\0\0", 20);
    wav += std::string("\x00\x40\x00\x40\x00\xC0", 6);
    WriteFile("recording.voc", wav);
    const auto pieces = ReadAll("recording.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_DOUBLE_EQ(pieces[0].rate, 44100);
    // One whole stereo frame; the half frame at the end is dropped.
    EXPECT_EQ(pieces[0].samples, (std::vector<float>{0.5f}));
}

TEST_F(ReaderTest, DeeplyNestedRepeatsAreRefusedNotFollowedForEver) {
    VocBytes voc;
    for (int i = 0; i < 20; ++i) voc.Block(6, {0xFE, 0xFF});
    voc.Sound8({128});
    for (int i = 0; i < 20; ++i) voc.Block(7, {});
    WriteFile("a.voc", voc.str());
    EXPECT_THROW(ReadAll("a.voc"), voc2tzx::InputError);
}

}  // namespace
