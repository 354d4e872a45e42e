// Plays a WAV file as a worn cassette deck would: its speed swinging slowly
// (wow) and quickly (flutter), with hiss at a given signal-to-noise ratio.
// sox has no wow or flutter; its filters do the rest of the deck.
//   worn_deck IN.wav OUT.wav [--wow FRACTION] [--flutter FRACTION] [--snr DB] [--seed N]
// The output is 16-bit WAV at the input's rate, the same every run.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWowHz = 0.55;
constexpr double kFlutterHz = 9.0;
constexpr double kLevel = 0.6;  // headroom for the hiss

struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

struct Wear {
    double wow = 0.004;
    double flutter = 0.0015;
    double snr_db = 100;
    unsigned seed = 1;
};

std::vector<float> ReadMono(const char* name, SF_INFO& info) {
    SoundFile in(sf_open(name, SFM_READ, &info));
    if (!in) return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                              static_cast<std::size_t>(info.channels));
    sf_readf_float(in.get(), frames.data(), info.frames);
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t k = 0; k < mono.size(); ++k)
        mono[k] = frames[k * static_cast<std::size_t>(info.channels)];
    return mono;
}

// Reads the input at a swinging speed, between its samples by straight lines.
std::vector<float> Play(const std::vector<float>& in, double rate, const Wear& wear) {
    std::vector<float> out;
    out.reserve(in.size());
    double signal_power = 0;
    for (double at = 0, t = 0; at + 1 < static_cast<double>(in.size()); t += 1 / rate) {
        const auto k = static_cast<std::size_t>(at);
        const double frac = at - static_cast<double>(k);
        const double x = kLevel * ((1 - frac) * in[k] + frac * in[k + 1]);
        out.push_back(static_cast<float>(x));
        signal_power += x * x;
        at += 1 + wear.wow * std::sin(2 * kPi * kWowHz * t) +
              wear.flutter * std::sin(2 * kPi * kFlutterHz * t);
    }
    if (out.empty()) return out;
    const double rms = std::sqrt(signal_power / static_cast<double>(out.size()));
    std::mt19937 random(wear.seed);
    std::normal_distribution<double> hiss(0.0, rms * std::pow(10.0, -wear.snr_db / 20));
    for (float& x : out) x = static_cast<float>(x + hiss(random));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: worn_deck IN.wav OUT.wav [--wow FRACTION] [--flutter FRACTION] [--snr "
                     "DB] [--seed N]\n");
        return 2;
    }
    Wear wear;
    for (int k = 3; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        const double value = std::atof(argv[k + 1]);
        if (option == "--wow")
            wear.wow = value;
        else if (option == "--flutter")
            wear.flutter = value;
        else if (option == "--snr")
            wear.snr_db = value;
        else if (option == "--seed")
            wear.seed = static_cast<unsigned>(value);
        else {
            std::fprintf(stderr, "worn_deck: there is no option '%s'.\n", option.c_str());
            return 2;
        }
    }
    SF_INFO info{};
    const auto in = ReadMono(argv[1], info);
    if (in.empty()) {
        std::fprintf(stderr, "Could not read '%s' as sound: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const auto out = Play(in, info.samplerate, wear);
    SF_INFO format{};
    format.samplerate = info.samplerate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SoundFile file(sf_open(argv[2], SFM_WRITE, &format));
    if (!file || sf_writef_float(file.get(), out.data(), static_cast<sf_count_t>(out.size())) !=
                     static_cast<sf_count_t>(out.size())) {
        std::fprintf(stderr, "Could not write '%s': check that its folder is writable.\n", argv[2]);
        return 1;
    }
    return 0;
}
