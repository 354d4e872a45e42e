// Times the converter's stages on one recording, each run from the start
// of the file so that a stage's time includes the ones before it:
//   read    the pieces as stored
//   scan    + the edges of every reading (the mix, and each channel of stereo)
//   decode  + the records from the pulses
//   write   the whole conversion on one thread: retries, report and the
//           tape image
// Then the whole conversion as the converter runs it, on the machine's cores, and
// once more by the reference scan (every sample as a float, one thread),
// and whether the images are the same bytes. Each time is the
// best of a few runs: the machine's other work only ever adds to it.
//   stage_times RECORDING

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/signal/Readings.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the recording and, when asked, scans and decodes every reading.
// Returns how many bytes, pulses or records came through, so none of the
// work can be left out.
long long Run(const std::string& name, bool scan, bool decode) {
    auto source = voc2tzx::OpenRecording(name);
    voc2tzx::PcmPiece piece;
    bool more = source->NextPiece(piece);
    const int readings = more && piece.format.channels >= 2 ? 3 : 1;
    voc2tzx::DecodeSettings settings;
    long long count = 0;
    std::vector<std::unique_ptr<voc2tzx::EdgeDetector>> edges;
    std::vector<std::unique_ptr<voc2tzx::RecordDecoder>> decoders;
    for (int r = 0; r < readings; ++r) {
        edges.push_back(std::make_unique<voc2tzx::EdgeDetector>(settings.diff));
        decoders.push_back(std::make_unique<voc2tzx::RecordDecoder>(
            settings, [&count](voc2tzx::StreamItem&&) { ++count; }));
    }
    voc2tzx::Readings feed(false);
    const auto take = [&](int r) {
        auto& pulses = edges[static_cast<std::size_t>(r)]->Pulses();
        if (decode) {
            decoders[static_cast<std::size_t>(r)]->Add(pulses);
        } else {
            count += static_cast<long long>(pulses.size());
        }
        pulses.clear();
    };
    while (more) {
        if (!scan) {
            count += static_cast<long long>(piece.Bytes());
        } else {
            for (int r = 0; r < readings; ++r) {
                feed.Feed(*edges[static_cast<std::size_t>(r)], piece, r);
                take(r);
            }
        }
        more = source->NextPiece(piece);
    }
    for (int r = 0; scan && r < readings; ++r) {
        edges[static_cast<std::size_t>(r)]->Finish();
        take(r);
        decoders[static_cast<std::size_t>(r)]->Finish(edges[static_cast<std::size_t>(r)]->Now());
    }
    return count;
}

int Convert(const std::string& name, bool reference, bool one_thread, std::vector<std::uint8_t>& image) {
    voc2tzx::Options options;
    options.input = name;
    options.output = "image.cdt";
    options.reference_scan = reference;
    options.cores = one_thread ? 1 : 0;
    std::string text;
    voc2tzx::Report report(text);
    return voc2tzx::ConvertToMemory(options, [&] { return voc2tzx::OpenRecording(name); }, image, report);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stage_times RECORDING\n");
        return 2;
    }
    const std::string name = argv[1];
    constexpr int kRuns = 3;
    const auto best = [](auto&& work) {
        double fastest = 1e300;
        for (int run = 0; run < kRuns; ++run) {
            const auto t = Clock::now();
            work();
            fastest = std::min(fastest, Seconds(t));
        }
        return fastest;
    };
    const double read = best([&] { Run(name, false, false); });
    const double scan = best([&] { Run(name, true, false); });
    const double decode = best([&] { Run(name, true, true); });
    std::vector<std::uint8_t> serial, image, reference;
    int serial_status = 0, status = 0, reference_status = 0;
    const double one_thread = best([&] { serial_status = Convert(name, false, true, serial); });
    const double whole = best([&] { status = Convert(name, false, false, image); });
    const double scalar = best([&] { reference_status = Convert(name, true, true, reference); });
    const bool same = image == reference && serial == reference && status == reference_status &&
                      serial_status == reference_status;
    std::printf("read %.3f scan %.3f decode %.3f write %.3f one_thread %.3f whole %.3f reference %.3f same %s "
                "status %d\n",
                read, scan - read, decode - scan, one_thread - decode, one_thread, whole, scalar,
                same ? "yes" : "NO", status);
    return same ? 0 : 1;
}
