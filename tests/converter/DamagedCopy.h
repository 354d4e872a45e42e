#pragma once
// A 2000-baud firmware tape as a worn copy of it plays: hiss 20 dB below
// the signal, dropouts and clicks inside the data records, and a deck of
// its own speed, high-pass, low-pass and level. Each draw is seeded; its
// bounds are stated below. What it holds (the files, the tape's own bit
// timings) is what a test checks the image against.

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "converter/TapeFaults.h"
#include "support/ChildProcess.h"
#include "support/HostTools.h"

namespace damagedcopy {

using tapefaults::Tape;
using tapesynth::CpcFile;

constexpr double kBaud = 2000;
constexpr double kRate = 44100;
constexpr int kFiles = 3;              // binaries of one block each
constexpr std::size_t kFileBytes = 2048;
constexpr double kAmplitude = 0.5;
constexpr double kHissBelow = 10;      // the hiss's deviation: 20 dB under the signal
// The bounds of a draw.
constexpr double kSlowest = 0.97, kFastest = 1.03;            // the deck's speed
constexpr double kLowestHighPass = 60, kHighestHighPass = 400;  // Hz
constexpr double kLowestLowPass = 4000, kHighestLowPass = 8000; // Hz
constexpr double kQuietest = 0.3, kLoudest = 1.0;             // the deck's level
constexpr int kMostFaults = 2;          // in each data record, at least one
constexpr double kShortestDropout = 0.5, kLongestDropout = 10;  // ms
constexpr double kDeepestDropout = 0, kShallowestDropout = 0.5; // what is left of the signal
constexpr int kLongestClick = 3;        // samples
constexpr double kSoftestClick = 0.6, kHardestClick = 1.0;    // of full scale

// Where in a data record its faults lie: bytes `first` to `last`.
struct Damaged {
    std::size_t first = 20, last = 2000;
};
// In its first bytes: the sync byte may go, and the record with it, read
// again only by other settings.
constexpr Damaged kInTheFirstBytes{0, 3};

struct Copy {
    std::vector<CpcFile> files;  // names "BIN1"..., loaded 4 KB apart from &4000
    double zero_pulse = 0;       // T-states, as the tape plays it
    double seconds = 0;          // how long it plays
    std::string drawn;           // the draw, for a failure's message
};

// Whether a block's `data` holds `record` (of RecordsOf) whole: the same
// bytes up to its last CRC, whatever was read after it.
inline bool Holds(const tapesynth::Bytes& data, const tapesynth::Bytes& record) {
    return data.size() >= record.size() && std::equal(record.begin(), record.end(), data.begin());
}

// A file's records up to their last CRCs.
inline std::vector<tapesynth::Bytes> RecordsOf(const CpcFile& file) {
    return tapesynth::FirmwareRecords(file, 0);
}

inline std::vector<CpcFile> Files(std::mt19937& random) {
    std::vector<CpcFile> files;
    for (int n = 0; n < kFiles; ++n) {
        CpcFile file = tapesynth::SampleProgram("BIN" + std::to_string(n + 1), kFileBytes);
        file.type = 2;
        file.load = 0x4000 + n * 0x1000;
        for (auto& byte : file.data) byte = static_cast<std::uint8_t>(random());
        files.push_back(file);
    }
    return files;
}

// Dropouts (the signal, not the hiss, falls) and clicks in every data record.
inline std::string Damage(Tape& tape, const tapesynth::RenderOptions& o, const Damaged& where,
                          std::mt19937& random) {
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::string drawn;
    for (std::size_t record = 1; record < tape.records.size(); record += 2) {
        const int faults = 1 + static_cast<int>(uniform(0, kMostFaults - 1e-9));
        for (int k = 0; k < faults; ++k) {
            const auto byte = static_cast<std::size_t>(uniform(static_cast<double>(where.first), static_cast<double>(where.last)));
            const auto first = static_cast<std::size_t>(
                tapefaults::SecondsAt(o, tape.records, record, byte) / o.speed * o.rate);
            char text[96];
            if (uniform(0, 1) < 0.6) {
                const double ms = uniform(kShortestDropout, kLongestDropout);
                const double gain = uniform(kDeepestDropout, kShallowestDropout);
                const auto count = static_cast<std::size_t>(ms / 1000 * o.rate);
                for (std::size_t i = first; i < first + count; ++i) {
                    tape.left[i] *= static_cast<float>(gain);
                }
                std::snprintf(text, sizeof text, "; record %zu byte %zu: dropout %.1f ms to %.2f",
                              record + 1, byte, ms, gain);
            } else {
                const int samples = 1 + static_cast<int>(uniform(0, kLongestClick - 1e-9));
                const double level = uniform(kSoftestClick, kHardestClick) * (uniform(0, 1) < 0.5 ? -1 : 1);
                for (int i = 0; i < samples; ++i) tape.left[first + i] = static_cast<float>(level);
                std::snprintf(text, sizeof text, "; record %zu byte %zu: click of %d samples",
                              record + 1, byte, samples);
            }
            drawn += text;
        }
    }
    return drawn;
}

// Writes the copy of draw `seed` as the 16-bit VOC `voc` (through "copy.wav").
inline Copy Record(unsigned seed, const std::string& voc, const Damaged& where = {}) {
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    tapesynth::RenderOptions o;
    o.rate = kRate;
    o.baud = kBaud;
    o.amplitude = kAmplitude;
    o.bandwidth = 16000;  // the deck's own low-pass comes below
    o.speed = uniform(kSlowest, kFastest);
    const double high_pass = uniform(kLowestHighPass, kHighestHighPass);
    const double low_pass = uniform(kLowestLowPass, kHighestLowPass);
    const double level = uniform(kQuietest, kLoudest);
    Copy copy;
    copy.files = Files(random);
    copy.zero_pulse = 3500000.0 / (3 * kBaud) / o.speed;
    Tape tape;
    {
        tapesynth::Renderer renderer(o, [&](const std::vector<float>& s) {
            tape.left.insert(tape.left.end(), s.begin(), s.end());
        });
        tapesynth::RenderFiles(copy.files, renderer, o);
    }
    for (const auto& file : copy.files) {
        for (auto& record : tapesynth::FirmwareRecords(file, o.trailer)) tape.records.push_back(record);
    }
    char text[160];
    std::snprintf(text, sizeof text, "seed %u: speed %.4f, high-pass %.0f Hz, low-pass %.0f Hz, level %.2f",
                  seed, o.speed, high_pass, low_pass, level);
    copy.drawn = text + Damage(tape, o, where, random);
    std::normal_distribution<double> gauss(0, 1);
    for (float& sample : tape.left) sample += static_cast<float>(kAmplitude / kHissBelow * gauss(random));
    copy.seconds = static_cast<double>(tape.left.size()) / o.rate;
    tapefaults::WriteWav("copy.wav", tape, o.rate, 16);
    // -R: sox dithers with a random seed otherwise.
    const int status = testsupport::RunProgram(
        testsupport::ToolPath("sox"),
        {"-R", "copy.wav", "-b", "16", voc, "vol", std::to_string(level), "highpass",
         std::to_string(high_pass), "lowpass", std::to_string(low_pass)});
    if (status != 0) copy.drawn += "; sox failed with " + std::to_string(status);
    return copy;
}

}  // namespace damagedcopy
