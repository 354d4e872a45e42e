#pragma once
// The road a test tape takes to the pulse check: our synthesiser writes the
// source tape, tape2wav plays it, a worn deck and sox make the recording, and
// pulsecheck compares the image with the source.

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TzxFile.h"
#include "tools/tapesynth/TzxTape.h"

namespace testsupport {

// Rendering an hour would take longer; our tapes last a minute or two.
inline constexpr int kToolTimeLimitMs = 60000;

struct Recording {
    int rate = 44100;
    int bits = 8;
    bool worn = false;   // wow, flutter and hiss, band-limited to 100-7,000 Hz
    double snr_db = 24;  // of the hiss, when worn
    unsigned seed = 1;
};

inline std::string Describe(const Recording& r) {
    return std::to_string(r.rate) + " Hz, " + std::to_string(r.bits) + "-bit, " +
           (r.worn ? "worn at " + std::to_string(static_cast<int>(r.snr_db)) + " dB" : "clean");
}

inline bool HavePlayersAndSox() {
    return HaveTool("tape2wav") && HaveTool("sox") && HaveTool("castool");
}

inline int SynthTape(const std::string& family, const std::string& out) {
    return RunProgram(SYNTH_TAPE_PROGRAM, {family, out}, "/dev/null", kToolTimeLimitMs);
}

// Plays `tape` into the sound file `voc` (VOC or WAV, as sox tells by its
// name) as `recording` says.
inline bool RecordTape(const std::string& tape, const Recording& recording,
                       const std::string& voc) {
    if (RunProgram(ToolPath("tape2wav"), {"-r", std::to_string(recording.rate), tape, "played.wav"},
                   "/dev/null", kToolTimeLimitMs) != 0) {
        return false;
    }
    std::vector<std::string> sox = {"-R", "played.wav", "-b", std::to_string(recording.bits), voc};
    if (recording.worn) {
        if (RunProgram(WORN_DECK_PROGRAM,
                       {"played.wav", "worn.wav", "--snr", std::to_string(recording.snr_db),
                        "--seed", std::to_string(recording.seed)},
                       "/dev/null", kToolTimeLimitMs) != 0) {
            return false;
        }
        sox = {"-R", "worn.wav", "-b", std::to_string(recording.bits), voc, "sinc", "100-7000"};
    }
    return RunProgram(ToolPath("sox"), sox, "/dev/null", kToolTimeLimitMs) == 0;
}

// pulsecheck's status (0 passed, 1 failed, 2 could not check); its report
// goes to `report`.
inline int PulseCheck(const std::string& source, const std::string& image,
                      const std::string& report = "check.txt") {
    return RunProgram(PULSECHECK_PROGRAM, {source, image}, report, 4 * kToolTimeLimitMs);
}

// A TZX file written again from the blocks a test read (and changed).
inline void WriteTzx(const TzxFile& file, const std::string& name) {
    tapesynth::TzxTape tape;
    for (const TzxBlock& b : file.blocks) {
        switch (b.id) {
            case 0x11:
                tape.Turbo({b.pulses[0], b.pulses[1], b.pulses[2], b.pulses[3], b.pulses[4],
                            b.pilot_count},
                           b.data, b.pause, b.used_bits);
                break;
            case 0x12:
                tape.Tone(b.pulses[0], b.pilot_count);
                break;
            case 0x13:
                tape.Pulses(b.pulses);
                break;
            case 0x14:
                tape.PureData(b.pulses[0], b.pulses[1], b.data, b.pause, b.used_bits);
                break;
            case 0x20:
                tape.Pause(b.pause);
                break;
            case 0x30:
                tape.Text(b.text);
                break;
            default:
                break;
        }
    }
    tape.Save(name);
}

}  // namespace testsupport
