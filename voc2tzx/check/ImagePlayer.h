#pragma once
// Our own player of a tape image: the pulses its blocks play, in T-states,
// as the TZX format times them (0x10-0x14, 0x19 and 0x20; text and archive
// blocks play nothing), cut into runs at each pause.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace voc2tzx::check {

// A pause this long ends a run: shorter ones hold the level, as pulses do.
inline constexpr double kRunPauseMs = 4;
// A tone of this many pulses or more is a leader, judged as one; one of
// fewer, down to kTonePulses, still marks where a run's start lies.
inline constexpr std::size_t kLeaderPulses = 256;
inline constexpr std::size_t kTonePulses = 16;

struct ImagePulse {
    float tstates = 0;
    std::uint32_t block : 30 = 0;  // the image's block, from 0
    // The first half of a bit of two equal pulses: a CPC times the whole cycle.
    std::uint32_t cycle : 1 = 0;
    // A pause too short to end the run, which plays as a pulse.
    std::uint32_t pause : 1 = 0;
};

// Pulses `first` to `first + count` of a run are a tone's.
struct ImageTone {
    std::size_t first = 0, count = 0;
    bool Leader() const { return count >= kLeaderPulses; }
};

struct ImageRun {
    std::vector<ImagePulse> pulses;
    std::vector<ImageTone> tones;  // in order
    double pause_before_ms = 0;   // the pause that ended the run before
    std::uint32_t block = 0;       // the block its first pulse comes from
};

// An image the player cannot play: the block and why.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ImagePlayer {
  public:
    // `image` stays as it is while the player plays it.
    explicit ImagePlayer(const std::vector<std::uint8_t>& image);
    // The next run into `run`; false at the end. Throws ImageError.
    bool NextRun(ImageRun& run);

  private:
    std::uint8_t U8();
    int U16();
    std::size_t U24();
    std::size_t U32();
    void Need(std::size_t bytes) const;
    // One block into run_; false when it ended the run with a pause.
    bool PlayBlock();
    bool StandardBlock();
    bool TurboBlock();
    bool PureData();
    // Used bits, pause, length and the bytes, as blocks 0x11 and 0x14 end.
    bool DataBits(int zero, int one);
    void Pulse(double tstates);
    void Tone(int pulse, std::size_t count);
    void Bits(const std::uint8_t* bytes, std::size_t count, int used, int zero, int one);
    void Generalized(std::size_t length);
    bool Pause(double ms);

    const std::vector<std::uint8_t>& image_;
    std::size_t at_ = 0;
    std::uint32_t block_ = 0;
    ImageRun* run_ = nullptr;
    double pending_pause_ = 0;
    bool extend_ = false;  // the next pulse goes on from the last (no level change)
};

}  // namespace voc2tzx::check
