#pragma once
// A length followed as the tape's speed drifts, one rule for the records'
// decoder and for the finder of kept parts: each length measured moves it
// 1/n of the way, n the lengths seen so far up to `most`. It starts as the
// mean of the first ones and goes on as a running mean of about the last
// `most`, so that a slow change of speed (wow) is followed while one wrong
// pulse moves it little.

#include <algorithm>
#include <array>
#include <cstddef>

namespace voc2tzx {

// 1 / n, so that following a length costs no division (hiss tries it at
// every pulse).
inline constexpr int kMostFollowed = 64;
inline constexpr std::array<double, kMostFollowed + 1> kFollowShares = [] {
    std::array<double, kMostFollowed + 1> shares{};
    for (int n = 1; n <= kMostFollowed; ++n) shares[static_cast<std::size_t>(n)] = 1.0 / n;
    return shares;
}();

class Follower {
public:
    // How each step is worked out: by the share from the table, or by a
    // division (a leader's mean, as records have always been timed by it).
    enum class Step { share, division };

    constexpr explicit Follower(int most = kMostFollowed, Step step = Step::share)
        : most_(std::clamp(most, 1, kMostFollowed)), step_(step) {}

    double Length() const { return length_; }
    int Count() const { return count_; }

    // Starts at `length`, as if `count` lengths had been seen.
    void Start(double length, int count = 1) {
        length_ = length;
        count_ = std::min(count, most_);
    }
    // From now on each length moves it by 1/most.
    void Settle() { count_ = most_; }

    [[gnu::always_inline]] void Add(double length) {
        count_ = std::min(count_ + 1, most_);
        Move(length);
    }
    // The same, once settled: counting nothing, so that a record's bits are
    // followed at the cost of a multiplication each.
    [[gnu::always_inline]] void AddSettled(double length) { Move(length); }

private:
    [[gnu::always_inline]] void Move(double length) {
        const double off = length - length_;
        length_ += step_ == Step::share ? off * kFollowShares[static_cast<std::size_t>(count_)]
                                        : off / count_;
    }

    double length_ = 0;
    int count_ = 0;
    int most_;
    Step step_;
};

}  // namespace voc2tzx
