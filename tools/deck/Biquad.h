#pragma once
// A second-order section as a cassette deck's filters are built, with the
// coefficients of the Audio EQ Cookbook (R. Bristow-Johnson), which sox's
// `highpass`, `lowpass` and `allpass` use too; run in double, direct form I.

#include <vector>

namespace deck {

class Biquad {
  public:
    static Biquad Highpass(double hz, double q, double rate);
    static Biquad Lowpass(double hz, double q, double rate);
    static Biquad Allpass(double hz, double q, double rate);

    double Step(double x);
    void Run(std::vector<double>& samples);

  private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

    double b0_, b1_, b2_, a1_, a2_;  // divided by a0
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace deck
