// Fuzz target for the whole conversion of a recording held in memory:
// reader, edges, records, report and TZX writer. The first two bytes pick
// the mode and a set of options; the rest is the recording. Whatever they
// hold, the status is one of the converter's, every report line fits the
// window, an image, when written, is a well-formed TZX file, and the fast
// scan of stored samples, on two threads, gives the very report and image
// of the reference scan of every sample as a float on one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "support/TzxFile.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

// Repeats and silence let a few bytes describe hours of sound; the
// conversion of hours is not what is fuzzed here.
constexpr std::size_t kMostSamples = std::size_t{1} << 14;

class CappedSource : public voc2tzx::SampleSource {
public:
    explicit CappedSource(std::unique_ptr<voc2tzx::SampleSource> source)
        : source_(std::move(source)) {}
    bool NextPiece(voc2tzx::PcmPiece& piece) override {
        if (total_ >= kMostSamples || !source_->NextPiece(piece)) return false;
        total_ += piece.frames;
        return true;
    }
    std::string Description() const override { return source_->Description(); }
    std::vector<std::string> TakeNotes() override { return source_->TakeNotes(); }
    std::shared_ptr<const voc2tzx::PieceBytes> LastPieceBuffer() const override {
        return source_->LastPieceBuffer();
    }

private:
    std::unique_ptr<voc2tzx::SampleSource> source_;
    std::size_t total_ = 0;
};

struct OptionSet {
    int maxp, diff, pilot, std, slskip;
};

// The defaults, then sets that make short leaders count, that loosen or
// tighten every tolerance, and that snap timings and skip pulses.
constexpr OptionSet kOptionSets[] = {
    {20, 30, 1024, 0, 0},
    {20, 30, 16, 0, 0},
    {60, 10, 32, 10, 0},
    {100, 80, 1, 100, 5},
    {0, 0, 8, 0, 99},
    {35, 50, 64, 3, 2},
};
constexpr std::size_t kSetCount = sizeof kOptionSets / sizeof kOptionSets[0];

voc2tzx::Options OptionsFrom(std::uint8_t mode, std::uint8_t set) {
    voc2tzx::Options options;
    options.input = "fuzz.voc";
    options.output = "fuzz.cdt";
    voc2tzx::DecodeSettings& s = options.settings;
    s.slock = mode % 5;
    s.slock_value = (mode / 5) % 7;
    s.check = (mode & 0x80) != 0;
    const OptionSet& o = kOptionSets[set % kSetCount];
    s.maxp = o.maxp;
    s.diff = o.diff;
    s.pilot = o.pilot;
    s.std = o.std;
    s.slskip = o.slskip;
    return options;
}

void CheckReport(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        FUZZ_CHECK(end - start <= voc2tzx::kReportLineChars);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const voc2tzx::Options options = OptionsFrom(data[0], data[1]);
    const std::vector<std::uint8_t> recording(data + 2, data + size);
    const auto convert = [&](bool reference, std::vector<std::uint8_t>& image, std::string& text) {
        voc2tzx::Options o = options;
        // The reference scans floats on one thread: the fast scan on two
        // must decide the same.
        o.reference_scan = reference;
        o.cores = reference ? 1 : 0;
        voc2tzx::Report report(text);
        return voc2tzx::ConvertToMemory(
            o,
            [&] {
                return std::make_unique<CappedSource>(voc2tzx::OpenRecording(
                    std::make_unique<voc2tzx::BinaryFile>(o.input, recording)));
            },
            image, report);
    };
    std::vector<std::uint8_t> image, reference_image;
    std::string text, reference_text;
    const int status = convert(false, image, text);
    FUZZ_CHECK(convert(true, reference_image, reference_text) == status);
    FUZZ_CHECK(reference_image == image && reference_text == text);

    CheckReport(text);
    FUZZ_CHECK(status == voc2tzx::kExitConverted || status == voc2tzx::kExitFailed ||
               status == voc2tzx::kExitIncomplete || status == voc2tzx::kExitDamaged);
    if (status == voc2tzx::kExitFailed) {
        FUZZ_CHECK(image.empty());
        return 0;
    }
    const testsupport::TzxFile tzx = testsupport::ReadTzx(image);
    FUZZ_CHECK(tzx.valid_header && tzx.error.empty());
    // The converter's text, then at least one record.
    FUZZ_CHECK(tzx.blocks.size() >= 2 && tzx.blocks[0].id == 0x30);
    // A pause of 0 would stop the tape.
    for (const auto& block : tzx.blocks) FUZZ_CHECK(block.id != 0x20 || block.pause > 0);
    return 0;
}
