// Writes the sample recording a new user tries Reelmate on: a short BASIC
// program saved in two blocks, as a 44,100 Hz 8-bit VOC. RUN" of its image
// on a CPC prints the sample's greeting.
//   make_sample FOLDER

#include <cstdio>
#include <filesystem>

#include "tools/tapesynth/TapeSynth.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample FOLDER\n");
        return 2;
    }
    const auto path = std::filesystem::path(argv[1]) / "sample.voc";
    if (std::filesystem::exists(path)) return 0;  // never replace a file in the user's folder
    tapesynth::RenderOptions options;
    options.noise = 0.01;
    auto out = tapesynth::OpenPcmFile(path.string(), tapesynth::Container::voc_type1, options.rate, 8);
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
    tapesynth::RenderFiles({tapesynth::Sample()}, renderer, options);
    out->Close();
    std::printf("%s\n", path.string().c_str());
    return 0;
}
