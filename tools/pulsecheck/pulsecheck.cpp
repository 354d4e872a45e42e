// Checks that a tape image plays the pulses of a source tape: both are
// rendered by the independent players, their pulse streams aligned, and the
// source's pulses that the image reproduces in order counted.
//   pulsecheck [--player tape2wav|castool|both] [--rate HZ] SOURCE.tzx IMAGE.tzx
// Exit status: 0 passed, 1 failed, 2 could not check.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pulsecheck/Alignment.h"
#include "tools/pulsecheck/Player.h"
#include "tools/pulsecheck/PulseStream.h"
#include "tools/pulsecheck/Tally.h"
#include "tools/pulsecheck/TzxBlockTypes.h"

namespace {

using namespace pulsecheck;

// tape2wav steps by whole T-states per sample: 20 at this rate, exactly.
constexpr int kDefaultRate = 175000;

struct Arguments {
    bool tape2wav = true;
    bool castool = true;
    int rate = kDefaultRate;
    std::string source, image;
};

// Options and files may be mixed; the first file is the source, the second the image. An option
// that comes last has no value and counts as a file name, so after two files it makes a third and
// the usage is shown. A repeated option replaces the earlier one.
Arguments Parse(int argc, char** argv) {
    Arguments args;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (word == "--player" && k + 1 < argc) {
            const std::string player = argv[++k];
            args.tape2wav = player == "tape2wav" || player == "both";
            args.castool = player == "castool" || player == "both";
            if (!args.tape2wav && !args.castool) {
                throw std::invalid_argument("The player '" + player +
                                            "' is none of tape2wav, castool or both.");
            }
        } else if (word == "--rate" && k + 1 < argc) {
            // atoi gives 0 for a word that is no number, and the range refuses that; both ends of
            // the range are allowed.
            args.rate = std::atoi(argv[++k]);
            if (args.rate < 8000 || args.rate > 1000000) {
                throw std::invalid_argument("The rate must be 8000 to 1000000 Hz, not '" +
                                            std::string(argv[k]) + "'.");
            }
        } else {
            files.push_back(word);
        }
    }
    if (files.size() != 2) {
        throw std::invalid_argument(
            "usage: pulsecheck [--player tape2wav|castool|both] [--rate HZ] SOURCE.tzx IMAGE.tzx");
    }
    args.source = files[0];
    args.image = files[1];
    return args;
}

// ReadBlockTypes words its error as the end of a sentence, completed here with the file's name and
// a full stop.
std::vector<int> CheckedTypes(const std::string& file) {
    const BlockTypes types = ReadBlockTypes(file);
    if (!types.error.empty()) {
        throw std::runtime_error("The tape '" + file + "' " + types.error + ".");
    }
    return types.ids;
}

// Both tapes go through one player at one rate, which keeps their pulse lengths comparable. The
// WAV names do not depend on the player, so a run must have read its pulses before the next one
// begins.
bool CheckWith(Player player, const Arguments& args, const ScratchDir& scratch) {
    const std::string name = PlayerName(player);
    Render(player, args.source, scratch.path() / "source.wav", args.rate, scratch);
    Render(player, args.image, scratch.path() / "image.wav", args.rate, scratch);
    const PulseStream source = ReadPulses(scratch.path() / "source.wav");
    const PulseStream image = ReadPulses(scratch.path() / "image.wav");
    // The source goes first in both calls: the share found is of its pulses, and what only the
    // image has counts as extra.
    const CheckResult result = Tally(source, image, Align(source, image));
    for (const auto& line : Describe(result, name)) std::printf("%s\n", line.c_str());
    return result.Passed();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Parsing stands inside the try, so that a bad argument also ends in status 2.
        const Arguments args = Parse(argc, argv);
        // Both tapes are walked before anything is rendered, so a broken file is reported without
        // running a player.
        const auto source_types = CheckedTypes(args.source);
        const auto image_types = CheckedTypes(args.image);
        const ScratchDir scratch;
        bool passed = true;
        if (args.tape2wav) passed = CheckWith(Player::tape2wav, args, scratch) && passed;
        if (args.castool) {
            // One unsuitable tape rules castool out, as the check needs both tapes rendered by the
            // same player.
            if (CastoolPlays(source_types) && CastoolPlays(image_types)) {
                // The call stands left of `&&`, so castool still runs and reports after tape2wav
                // has failed.
                passed = CheckWith(Player::castool, args, scratch) && passed;
            } else {
                std::printf("castool: not used: a tape has blocks it does not play right\n");
            }
        }
        std::printf("pulse check %s\n", passed ? "passed" : "FAILED");
        return passed ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
