// Writes a test tape of one custom-loader family as a TZX image.
//   synth_tape FAMILY OUT.tzx
//   synth_tape            (lists the families)

#include <cstdio>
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: synth_tape FAMILY OUT.tzx (no arguments: the families)\n");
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
