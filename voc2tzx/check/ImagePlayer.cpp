/*
 * Walks the blocks of a TZX image and turns them into pulse lengths in T-states, one run at a
 * time, a run being what plays between two long pauses. NextRun plays block after block into the
 * caller's run until one reports a long pause. Fields are read through small little-endian
 * readers, which move at_ on and throw ImageError rather than read past the end. The pause that
 * ends a run is kept as part of the silence before the next.
 */
#include "voc2tzx/check/ImagePlayer.h"

#include <algorithm>

namespace voc2tzx::check {
namespace {
constexpr std::size_t kHeaderBytes = 10;
constexpr double kTStatesPerMs = 3500;
}  // namespace

ImagePlayer::ImagePlayer(const std::vector<std::uint8_t>& image) : image_(image) {
    if (image_.size() < kHeaderBytes || !std::equal(image_.begin(), image_.begin() + 7, "ZXTape!")) {
        throw ImageError("the image does not begin with a TZX header");
    }
    at_ = kHeaderBytes;
}

void ImagePlayer::Need(std::size_t bytes) const {
    // at_ never exceeds the size, so the difference cannot wrap.
    if (image_.size() - at_ < bytes) {
        throw ImageError("block " + std::to_string(block_ + 1) + " (at byte " + std::to_string(at_) +
                         ") runs past the end of the image");
    }
}

std::uint8_t ImagePlayer::U8() {
    Need(1);
    return image_[at_++];
}

int ImagePlayer::U16() {
    Need(2);
    const int v = image_[at_] | (image_[at_ + 1] << 8);
    at_ += 2;
    return v;
}

std::size_t ImagePlayer::U24() {
    // Read in a statement of its own, since the order in which | evaluates its two sides is not
    // fixed. Bytes 01 02 03 give 0x030201.
    const std::size_t low = static_cast<std::size_t>(U16());
    return low | (static_cast<std::size_t>(U8()) << 16);
}

std::size_t ImagePlayer::U32() {
    const std::size_t low = U24();
    return low | (static_cast<std::size_t>(U8()) << 24);
}

bool ImagePlayer::NextRun(ImageRun& run) {
    // Its vectors keep their room from the run before.
    run.pulses.clear();
    run.tones.clear();
    run.block = 0;
    run.pause_before_ms = pending_pause_;
    pending_pause_ = 0;
    run_ = &run;
    bool any = false;
    while (at_ < image_.size()) {
        // Set anew until there is a pulse, so the run is named after the block that gives its
        // first one.
        if (run.pulses.empty()) run.block = block_;
        const bool goes_on = PlayBlock();
        ++block_;
        any = true;
        if (!goes_on) {
            if (!run.pulses.empty()) return true;
            // A long pause with no pulses before it only adds to the silence: 1000 ms and then
            // 2000 ms give 3000.
            run.pause_before_ms += pending_pause_;
            pending_pause_ = 0;
        }
    }
    run_ = nullptr;
    return any && !run.pulses.empty();
}

void ImagePlayer::Pulse(double tstates) {
    // At the start of a run there is no pulse to lengthen, so a new one is begun. Either way
    // extend_ holds for one pulse only.
    if (extend_ && !run_->pulses.empty()) {
        run_->pulses.back().tstates += static_cast<float>(tstates);
    } else {
        run_->pulses.push_back({static_cast<float>(tstates), block_, 0, 0});
    }
    extend_ = false;
}

void ImagePlayer::Tone(int pulse, std::size_t count) {
    // Noted before its pulses are added, so that the index is that of the tone's first pulse.
    if (count >= kTonePulses) run_->tones.push_back({run_->pulses.size(), count});
    for (std::size_t i = 0; i < count; ++i) Pulse(pulse);
}

void ImagePlayer::Bits(const std::uint8_t* bytes, std::size_t count, int used, int zero, int one) {
    for (std::size_t b = 0; b < count; ++b) {
        // Only the last byte may be cut short: 2 bytes with 3 bits used play 8 + 3 = 11 bits, or
        // 22 pulses. A used count of 0 plays as 1, one above 8 as 8.
        const int bits = b + 1 == count ? std::clamp(used, 1, 8) : 8;
        for (int k = 0; k < bits; ++k) {
            const int length = (bytes[b] & (0x80 >> k)) ? one : zero;
            Pulse(length);
            run_->pulses.back().cycle = 1;
            Pulse(length);
        }
    }
}

bool ImagePlayer::Pause(double ms) {
    if (ms <= 0) return true;
    if (ms < kRunPauseMs) {
        // Too short to end the run, the pause becomes one long pulse: 2 ms would be 7000 T-states.
        Pulse(ms * kTStatesPerMs);
        run_->pulses.back().pause = 1;
        return true;
    }
    pending_pause_ += ms;
    return false;
}

bool ImagePlayer::StandardBlock() {
    const int pause = U16();
    const std::size_t length = static_cast<std::size_t>(U16());
    Need(length);
    // A first byte below 0x80 takes the long leader: 8063 pulses of 2168 T-states last about 5 s,
    // 3223 about 2 s. An empty block takes the short one.
    const bool header = length > 0 && image_[at_] < 0x80;
    Tone(2168, header ? 8063 : 3223);
    Pulse(667);
    Pulse(735);
    Bits(image_.data() + at_, length, 8, 855, 1710);
    at_ += length;
    return Pause(pause);
}

bool ImagePlayer::TurboBlock() {
    // Declarators are evaluated from left to right, so the fields are read in the order they are
    // stored.
    const int pilot = U16(), sync1 = U16(), sync2 = U16(), zero = U16(), one = U16();
    const auto pilots = static_cast<std::size_t>(U16());
    Tone(pilot, pilots);
    Pulse(sync1);
    Pulse(sync2);
    return DataBits(zero, one);
}

bool ImagePlayer::PureData() {
    const int zero = U16(), one = U16();
    return DataBits(zero, one);
}

bool ImagePlayer::DataBits(int zero, int one) {
    const int used = U8();
    const int pause = U16();
    const std::size_t length = U24();
    Need(length);
    Bits(image_.data() + at_, length, used, zero, one);
    at_ += length;
    return Pause(pause);
}

bool ImagePlayer::PlayBlock() {
    const std::uint8_t id = U8();
    switch (id) {
        case 0x10: return StandardBlock();
        case 0x11: return TurboBlock();
        case 0x12: {
            const int pulse = U16();
            Tone(pulse, static_cast<std::size_t>(U16()));
            return true;
        }
        case 0x13: {
            const int count = U8();
            for (int i = 0; i < count; ++i) Pulse(U16());
            return true;
        }
        case 0x14: return PureData();
        case 0x19: {
            const std::size_t length = U32();
            Need(length);
            const std::size_t end = at_ + length;
            const std::size_t pause_at = at_;
            Generalized(length);
            // Goes back for the pause, which is stored first but played last. at_ then moves to
            // the block's end, however much of it the symbols took.
            at_ = pause_at;
            const int pause = U16();
            at_ = end;
            return Pause(pause);
        }
        case 0x20: {
            const int pause = U16();
            // A pause of 0 stops the tape: as long a silence as any.
            return Pause(pause == 0 ? 1000 : pause);
        }
        case 0x30: {
            const std::size_t length = U8();
            Need(length);
            at_ += length;
            return true;
        }
        case 0x32: {
            const std::size_t length = static_cast<std::size_t>(U16());
            Need(length);
            at_ += length;
            return true;
        }
        default:
            throw ImageError("block " + std::to_string(block_ + 1) + " is of type " + std::to_string(id) +
                             ", which the check does not play");
    }
}

void ImagePlayer::Generalized(std::size_t length) {
    const std::size_t end = at_ + length;
    U16();  // the pause, read by the caller
    const std::size_t pilot_count = U32();
    const int pilot_pulses = U8();
    // A stored 0 means 256 symbols; otherwise the count is the byte just read, at at_ - 1.
    const int pilot_symbols = U8() == 0 ? 256 : image_[at_ - 1];
    const std::size_t data_count = U32();
    const int data_pulses = U8();
    const int data_symbols = U8() == 0 ? 256 : image_[at_ - 1];
    struct Symbol {
        int flags = 0;
        std::vector<int> pulses;
    };
    const auto table = [&](int symbols, int pulses) {
        std::vector<Symbol> out(static_cast<std::size_t>(symbols));
        for (Symbol& s : out) {
            s.flags = U8() & 3;
            for (int k = 0; k < pulses; ++k) s.pulses.push_back(U16());
        }
        return out;
    };
    const auto play = [&](const Symbol& s) {
        // A pulse of 0 ends the symbol, so shorter symbols fit into a table of fixed width.
        for (std::size_t k = 0; k < s.pulses.size() && s.pulses[k] != 0; ++k) {
            // A symbol whose first pulse keeps the level goes on from the last.
            if (k == 0 && s.flags == 1) extend_ = true;
            Pulse(s.pulses[k]);
        }
    };
    if (pilot_count > 0) {
        const std::vector<Symbol> pilots = table(pilot_symbols, pilot_pulses);
        for (std::size_t i = 0; i < pilot_count; ++i) {
            const std::size_t symbol = U8();
            const std::size_t repeats = static_cast<std::size_t>(U16());
            if (symbol >= pilots.size()) throw ImageError("block " + std::to_string(block_ + 1) + " names a symbol it lacks");
            // With more pulses to a symbol, repeats would not be the number of pulses, so no tone
            // is noted.
            if (repeats >= kTonePulses && pilots[symbol].pulses.size() == 1)
                run_->tones.push_back({run_->pulses.size(), repeats});
            for (std::size_t r = 0; r < repeats; ++r) play(pilots[symbol]);
        }
    }
    if (data_count == 0) return;
    const std::vector<Symbol> data = table(data_symbols, data_pulses);
    // The bits needed to tell the symbols apart: 2 symbols need 1, 3 need 2, 256 need 8. A single
    // symbol would come to 0 and is raised to 1.
    int bits = 0;
    while ((1 << bits) < data_symbols) ++bits;
    bits = std::max(bits, 1);
    const std::size_t bytes = (data_count * static_cast<std::size_t>(bits) + 7) / 8;
    // The tables may have run past the block's end; that is tested first, since the unsigned
    // difference would then wrap.
    if (end < at_ || end - at_ < bytes) throw ImageError("block " + std::to_string(block_ + 1) + " is shorter than its data");
    const std::uint8_t* stream = image_.data() + at_;
    for (std::size_t i = 0, bit = 0; i < data_count; ++i) {
        std::size_t symbol = 0;
        // Highest bit first, and a symbol may cross from one byte into the next. With 2 bits to a
        // symbol, 0x1B gives 0, 1, 2, 3.
        for (int k = 0; k < bits; ++k, ++bit) symbol = (symbol << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1u);
        // Three symbols take 2 bits, which can also spell a fourth.
        if (symbol >= data.size()) throw ImageError("block " + std::to_string(block_ + 1) + " names a symbol it lacks");
        play(data[symbol]);
    }
}

}  // namespace voc2tzx::check
