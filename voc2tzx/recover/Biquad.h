#pragma once
// A second-order section run over samples, the one runner for every filter
// a record is read again through: a Butterworth low- or high-pass, and an
// allpass (run backwards in time, it undoes the same section run forwards).

#include <vector>

namespace voc2tzx {

class Biquad {
public:
    // At `hz`, at most 0.45 of `rate`.
    static Biquad LowPass(double hz, double rate);
    static Biquad HighPass(double hz, double rate);
    static Biquad Allpass(double hz, double q, double rate);

    // Runs the section over `samples`, from a rest, forwards in time or backwards.
    void Run(std::vector<float>& samples) const;
    void RunBackwards(std::vector<float>& samples) const;

private:
    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
    static Biquad Pass(double hz, double rate, bool high);
    template <typename Iterator>
    void RunOver(Iterator begin, Iterator end) const;

    double b0_, b1_, b2_, a1_, a2_;
};

}  // namespace voc2tzx
