// image_check RECORDING IMAGE: the converter's check of an image against
// its recording, alone. Prints the "Check:" line and a line for each
// stretch that differs; exit 0 when all matches, 4 when a stretch differs,
// 2 when a file cannot be read. With --times, how long each part took;
// with --pulses FROM TO, the second reading's pulses in those seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "voc2tzx/check/ImageCheck.h"
#include "voc2tzx/check/ImagePlayer.h"
#include "voc2tzx/check/ItemsOf.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

std::vector<std::uint8_t> ReadImage(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read the tape image '" + name +
                                 "': check that it exists.");
    return {std::istreambuf_iterator<char>(in), {}};
}

// The image played alone, for its share of the time.
std::size_t PlayedPulses(const std::vector<std::uint8_t>& image) {
    voc2tzx::check::ImagePlayer player(image);
    voc2tzx::check::ImageRun run;
    std::size_t pulses = 0;
    while (player.NextRun(run)) pulses += run.pulses.size();
    return pulses;
}

// The second reading's pulses from `from` to `to` seconds, one a line.
void PrintPulses(const voc2tzx::check::ImageCheck& check, double from, double to) {
    const voc2tzx::check::RecordingPulses& pulses = check.Reading(0);
    for (std::size_t i = pulses.IndexAt(from); i < pulses.size() && pulses.Start(i) < to; ++i)
        std::printf("%zu %.6f %.0f\n", i, pulses.Start(i), pulses.TStates(i));
}

struct Asked {
    bool times = false;
    double from = -1, to = -1;  // --pulses FROM TO
};

int Check(const std::string& recording, const std::string& image_name, const Asked& asked) {
    const std::vector<std::uint8_t> image = ReadImage(image_name);
    voc2tzx::check::ImageCheck check;
    auto source = voc2tzx::OpenRecording(recording);
    voc2tzx::PcmPiece piece;
    std::size_t frames = 0;
    // The check's own reading, without the file's: in a conversion the
    // converter has read the pieces already.
    double read_ms = 0;
    try {
        while (source->NextPiece(piece)) {
            frames += piece.frames;
            const auto read_from = Clock::now();
            check.Take(piece);
            read_ms += Ms(read_from);
        }
    } catch (const voc2tzx::InputError& damage) {
        // As the converter does: what was read before the damage is checked.
        std::fprintf(stderr, "%s\n", damage.what());
    }
    const auto finish_from = Clock::now();
    check.Finish();
    read_ms += Ms(finish_from);
    const auto compare_from = Clock::now();
    const voc2tzx::check::CheckResult result = check.Compare(image, voc2tzx::check::ItemsOf(image));
    const double compare_ms = Ms(compare_from);
    for (const std::string& line : result.Lines()) std::printf("%s\n", line.c_str());
    if (asked.from >= 0) PrintPulses(check, asked.from, asked.to);
    if (asked.times) {
        const auto play_from = Clock::now();
        const std::size_t pulses = PlayedPulses(image);
        const double play_ms = Ms(play_from);
        std::printf(
            "Times: reading %.1f ms (%zu samples), play %.1f ms (%zu pulses), align %.1f ms\n",
            read_ms, frames, play_ms, pulses, compare_ms - play_ms);
    }
    return result.Differs() ? 4 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Asked asked;
    while (!args.empty() && args.front().starts_with("--")) {
        if (args.front() == "--times") {
            asked.times = true;
            args.erase(args.begin());
        } else if (args.front() == "--pulses" && args.size() >= 3) {
            asked.from = std::atof(args[1].c_str());
            asked.to = std::atof(args[2].c_str());
            args.erase(args.begin(), args.begin() + 3);
        } else {
            break;
        }
    }
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "Usage: image_check [--times] [--pulses FROM TO] RECORDING IMAGE.cdt\n");
        return 2;
    }
    try {
        return Check(args[0], args[1], asked);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
