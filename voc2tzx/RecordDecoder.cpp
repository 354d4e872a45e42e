#include "voc2tzx/RecordDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace voc2tzx {
namespace {

// Leader pulses outside these lengths (about 290 Hz to 14 kHz) are not a
// tape leader but hum or hiss.
constexpr double kShortestLeaderPulse = 250;
constexpr double kLongestLeaderPulse = 12000;
// How quickly the followed timings move towards what is measured.
constexpr double kFollow = 1.0 / 32;
constexpr int kLeaderFollow = 64;
// No tape record comes near this; a longer one is a steady tone, not data.
constexpr int kMostBits = 8 * 1024 * 1024;

std::string Describe(const Pulse& pulse, double one) {
    char text[96];
    if (pulse.length > 8 * one) {
        std::snprintf(text, sizeof text, "silence or a dropout at %.3f s", pulse.start);
    } else {
        std::snprintf(text, sizeof text, "a pulse of %.0f T-states at %.3f s fits neither bit",
                      pulse.length, pulse.start);
    }
    return text;
}

double End(const Pulse& pulse) { return pulse.start + pulse.length / kTStatesPerSecond; }

}  // namespace

RecordDecoder::RecordDecoder(const DecodeSettings& settings, RecordSink sink)
    : settings_(settings), sink_(std::move(sink)), tolerance_(settings.maxp / 100.0) {}

bool RecordDecoder::Matches(double pulse, double expected) const {
    return expected > 0 && std::fabs(pulse - expected) <= tolerance_ * expected;
}

void RecordDecoder::StartSearch(const Pulse& pulse) {
    state_ = State::search;
    run_count_ = 1;
    run_mean_ = pulse.length;
    run_start_ = pulse.start;
}

void RecordDecoder::Add(const Pulse& pulse) {
    switch (state_) {
        case State::search:
            if (run_count_ > 0 && Matches(pulse.length, run_mean_)) {
                ++run_count_;
                run_mean_ += (pulse.length - run_mean_) / std::min(run_count_, kLeaderFollow);
                if (run_count_ >= std::max(settings_.pilot, 1) && run_mean_ >= kShortestLeaderPulse &&
                    run_mean_ <= kLongestLeaderPulse) {
                    state_ = State::leader;
                }
            } else {
                StartSearch(pulse);
            }
            return;

        case State::leader: {
            if (Matches(pulse.length, run_mean_)) {
                ++run_count_;
                run_mean_ += (pulse.length - run_mean_) / kLeaderFollow;
                return;
            }
            current_ = Record{};
            current_.start = run_start_;
            current_.leader_pulses = run_count_;
            current_.leader_pulse = run_mean_;
            current_.raw = settings_.RawRecord(records_ + 1);
            if (current_.raw && (settings_.slock == 3 || settings_.slock == 4)) {
                current_.bit_kind = BitKind::single_pulse;
            }
            if (current_.raw && settings_.slskip > 0) {
                state_ = State::skip;
                skip_left_ = settings_.slskip;
                Add(pulse);
                return;
            }
            if (Matches(pulse.length, run_mean_ / 2)) {
                current_.sync1 = pulse.length;
                state_ = State::sync;
                return;
            }
            ++leaders_without_data_;
            StartSearch(pulse);
            return;
        }

        case State::sync:
            if (Matches(pulse.length, run_mean_ / 2)) {
                current_.sync2 = pulse.length;
                last_end_ = End(pulse);
                StartData();
                return;
            }
            ++leaders_without_data_;
            StartSearch(pulse);
            return;

        case State::skip:
            current_.skipped.push_back(pulse.length);
            last_end_ = End(pulse);
            if (--skip_left_ == 0) StartData();
            return;

        case State::data:
            DataPulse(pulse);
            return;
    }
}

void RecordDecoder::StartData() {
    state_ = State::data;
    one_ = run_mean_;
    zero_ = current_.sync2 > 0 ? (current_.sync1 + current_.sync2) / 2 : run_mean_ / 2;
    zero_sum_ = one_sum_ = 0;
    zero_count_ = one_count_ = 0;
    have_half_ = false;
}

void RecordDecoder::AddBit(int bit) {
    if (current_.bits % 8 == 0) current_.bytes.push_back(0);
    if (bit) current_.bytes.back() |= static_cast<std::uint8_t>(0x80 >> (current_.bits % 8));
    ++current_.bits;
}

void RecordDecoder::DataPulse(const Pulse& pulse) {
    const auto fits_half = [this](double length) {
        return Matches(length, zero_) || Matches(length, one_);
    };
    const bool fits = fits_half(pulse.length);
    const double middle = (zero_ + one_) / 2;

    if (current_.bit_kind == BitKind::single_pulse) {
        if (fits && current_.bits < kMostBits) {
            const int bit = pulse.length > middle ? 1 : 0;
            double& followed = bit ? one_ : zero_;
            followed += (pulse.length - followed) * kFollow;
            (bit ? one_sum_ : zero_sum_) += pulse.length;
            ++(bit ? one_count_ : zero_count_);
            AddBit(bit);
            last_end_ = End(pulse);
            return;
        }
        EndRecord(Describe(pulse, one_));
        StartSearch(pulse);
        return;
    }

    // A bit is a full cycle, and its length is what the tolerance judges:
    // the edge in its middle moves with noise, the cycle much less.
    if (!have_half_) {
        const bool plausible = pulse.length >= zero_ * (1 - 2 * tolerance_) &&
                               pulse.length <= one_ * (1 + 2 * tolerance_);
        if (plausible && current_.bits < kMostBits) {
            half_ = pulse;
            have_half_ = true;
            return;
        }
        EndRecord(Describe(pulse, one_));
        StartSearch(pulse);
        return;
    }

    have_half_ = false;
    const double cycle = half_.length + pulse.length;
    if (Matches(cycle, 2 * zero_) || Matches(cycle, 2 * one_)) {
        const int bit = cycle > zero_ + one_ ? 1 : 0;
        double& followed = bit ? one_ : zero_;
        followed += (cycle / 2 - followed) * kFollow;
        (bit ? one_sum_ : zero_sum_) += cycle;
        (bit ? one_count_ : zero_count_) += 2;
        AddBit(bit);
        last_end_ = End(pulse);
        return;
    }
    // A bit whose second half runs into silence: the tape ended after it.
    if (pulse.length > one_ * (1 + tolerance_) && fits_half(half_.length)) {
        const int bit = half_.length > middle ? 1 : 0;
        (bit ? one_sum_ : zero_sum_) += half_.length;
        ++(bit ? one_count_ : zero_count_);
        AddBit(bit);
        last_end_ = End(half_) + half_.length / kTStatesPerSecond;
    }
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::EndRecord(const std::string& reason) {
    if (current_.bits == 0) {
        ++leaders_without_data_;
        return;
    }
    current_.end_reason = reason;
    current_.end = last_end_;
    current_.zero_pulse = zero_count_ > 0 ? zero_sum_ / zero_count_ : zero_;
    current_.one_pulse = one_count_ > 0 ? one_sum_ / one_count_ : one_;
    current_.number = ++records_;
    Emit(current_.start);
    pending_ = std::move(current_);
    has_pending_ = true;
    current_ = Record{};
}

void RecordDecoder::Emit(double next_start) {
    if (!has_pending_) return;
    pending_.pause_ms = std::max(0.0, (next_start - pending_.end) * 1000.0);
    has_pending_ = false;
    sink_(std::move(pending_));
}

void RecordDecoder::Finish(double end) {
    if (state_ == State::data) {
        if (have_half_) {
            const int bit = half_.length > (zero_ + one_) / 2 ? 1 : 0;
            (bit ? one_sum_ : zero_sum_) += half_.length;
            ++(bit ? one_count_ : zero_count_);
            AddBit(bit);
            last_end_ = End(half_) + half_.length / kTStatesPerSecond;
            have_half_ = false;
        }
        EndRecord("the recording ended");
    }
    state_ = State::search;
    run_count_ = 0;
    Emit(end);
}

}  // namespace voc2tzx
