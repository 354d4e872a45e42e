// Writes a test tape of one custom-loader family as a TZX image.
//   synth_tape FAMILY OUT.tzx
//   synth_tape --custom-minutes MINUTES OUT.tzx
//                         (every family's custom parts in turn, no firmware
//                         record, for the benchmark)
//   synth_tape --firmware-minutes MINUTES OUT.tzx   (firmware files only)
//   synth_tape            (lists the families)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/tapesynth/CustomLoaders.h"

namespace {

void ListFamilies() {
    for (const auto& family : tapesynth::LoaderFamilies()) {
        std::printf("%-14s %s\n", family.name.c_str(), family.what.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        ListFamilies();
        return 0;
    }
    const std::string first = argv[1];
    if (argc == 4 && (first == "--custom-minutes" || first == "--firmware-minutes")) {
        try {
            const double minutes = std::atof(argv[2]);
            (first == "--custom-minutes" ? tapesynth::CustomPartsTape(minutes)
                                         : tapesynth::FirmwareTape(minutes))
                .Save(argv[3]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(
            stderr,
            "usage: synth_tape FAMILY OUT.tzx, or synth_tape --custom-minutes|--firmware-minutes "
            "MINUTES OUT.tzx (no arguments: the families)\n");
        return 2;
    }
    const auto* family = tapesynth::FindLoaderFamily(argv[1]);
    if (family == nullptr) {
        std::fprintf(stderr, "There is no tape family called '%s'; these are the families:\n",
                     argv[1]);
        ListFamilies();
        return 2;
    }
    try {
        tapesynth::FamilyTape(*family).Save(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
