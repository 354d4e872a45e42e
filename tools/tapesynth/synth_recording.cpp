// Writes a synthetic recording of CPC tape files, for the benchmark and the
// fuzzing corpus.
//   synth_recording OUT.voc|OUT.wav MINUTES [RATE] [BITS] [CHANNELS]
// The files are BASIC-style programs of 16 KB each, one after another,
// until the recording is MINUTES long.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/tapesynth/TapeSynth.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: synth_recording OUT.voc|OUT.wav MINUTES [RATE] [BITS] [CHANNELS]\n");
        return 2;
    }
    const std::string name = argv[1];
    const double minutes = std::atof(argv[2]);
    tapesynth::RenderOptions options;
    if (argc > 3) options.rate = std::atof(argv[3]);
    const int bits = argc > 4 ? std::atoi(argv[4]) : 8;
    // Stereo: the same signal in both channels.
    const int channels = argc > 5 ? std::atoi(argv[5]) : 1;
    options.noise = 0.01;
    const auto container = name.ends_with(".wav") ? tapesynth::Container::wav
                                                  : tapesynth::Container::voc_type1;
    auto out = tapesynth::OpenPcmFile(name, container, options.rate, bits, channels);
    double seconds = 0;
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
        out->Write(s);
        seconds += static_cast<double>(s.size()) / options.rate;
    });
    renderer.Silence(options.lead_in);
    for (int n = 1; seconds < minutes * 60; ++n) {
        const auto records =
            tapesynth::FirmwareRecords(tapesynth::SampleProgram("FILE" + std::to_string(n), 16384));
        for (std::size_t i = 0; i < records.size() && seconds < minutes * 60; ++i) {
            renderer.Record(records[i]);
            renderer.Silence(i % 2 == 0 ? options.record_gap : options.block_gap);
        }
    }
    renderer.Flush();
    out->Close();
    return 0;
}
