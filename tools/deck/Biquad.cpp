/*
 * Designs second-order filters and runs samples through them. Each factory turns a corner
 * frequency, a Q and the sample rate into six coefficients, which the constructor divides by a0 so
 * that Step needn't. Step remembers the last two inputs and outputs, also between calls of Run, so
 * samples must come in order and each signal needs its own filter.
 */
#include "tools/deck/Biquad.h"

#include <cmath>

namespace deck {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Corner {
    double cos_w0;
    double alpha;
};

Corner At(double hz, double q, double rate) {
    const double w0 = 2 * kPi * hz / rate;
    return {std::cos(w0), std::sin(w0) / (2 * q)};
}

}  // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0) {}

Biquad Biquad::Highpass(double hz, double q, double rate) {
    const auto [c, alpha] = At(hz, q, rate);
    // The first three sum to zero, so a constant level dies away.
    return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

Biquad Biquad::Lowpass(double hz, double q, double rate) {
    const auto [c, alpha] = At(hz, q, rate);
    return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

Biquad Biquad::Allpass(double hz, double q, double rate) {
    const auto [c, alpha] = At(hz, q, rate);
    return {1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha};
}

double Biquad::Step(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // The older values move first; otherwise x2_ would receive the new input.
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
}

void Biquad::Run(std::vector<double>& samples) {
    for (double& x : samples) x = Step(x);
}

}  // namespace deck
