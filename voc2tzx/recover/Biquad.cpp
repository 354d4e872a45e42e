/*
 * Works out second-order filter coefficients, divided through by a0, and runs them over samples in
 * place. Each run starts with zeroed history, so a section keeps no state between runs.
 */
#include "voc2tzx/recover/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voc2tzx {
namespace {

// The cap keeps the angle below pi, where the sine reaches zero: 30000 Hz at a rate of 44100
// counts as 19845.
double Omega(double hz, double rate) {
    return 2 * std::numbers::pi * std::min(hz, 0.45 * rate) / rate;
}

}  // namespace

Biquad Biquad::Pass(double hz, double rate, bool high) {
    const double w = Omega(hz, rate);
    // This is sin(w) / (2q) with q = 1 / sqrt(2), the Butterworth value.
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    return {b0, (high ? -(1 + c) : 1 - c) / a0, b0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad Biquad::LowPass(double hz, double rate) { return Pass(hz, rate, false); }
Biquad Biquad::HighPass(double hz, double rate) { return Pass(hz, rate, true); }

Biquad Biquad::Allpass(double hz, double q, double rate) {
    const double w = Omega(hz, rate);
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double b0 = (1 - alpha) / a0, b1 = -2 * std::cos(w) / a0;
    // The numerator is the denominator reversed, so levels stay and only phase shifts.
    return {b0, b1, 1, b1, b0};
}

template <typename Iterator>
void Biquad::RunOver(Iterator begin, Iterator end) const {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (; begin != end; ++begin) {
        float& v = *begin;
        // Copied because the output overwrites it, and x1 needs the unfiltered value.
        const double in = v;
        const double out = b0_ * in + b1_ * x1 + b2_ * x2 - a1_ * y1 - a2_ * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        v = static_cast<float>(out);
    }
}

void Biquad::Run(std::vector<float>& samples) const { RunOver(samples.begin(), samples.end()); }

void Biquad::RunBackwards(std::vector<float>& samples) const {
    RunOver(samples.rbegin(), samples.rend());
}

}  // namespace voc2tzx
