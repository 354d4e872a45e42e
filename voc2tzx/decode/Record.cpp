/*
 * Turns mean pulse lengths into a bit rate.
 */
#include "voc2tzx/decode/Record.h"

#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

double Record::Baud() const {
    // A kind never measured takes the leader's pulse, halved for a zero.
    const double zero = zero_pulse > 0 ? zero_pulse : leader_pulse / 2;
    const double one = one_pulse > 0 ? one_pulse : leader_pulse;
    if (bit_kind == BitKind::single_pulse) return zero + one > 0 ? 2 * kTStatesPerSecond / (zero + one) : 0;
    return zero + one > 0 ? kTStatesPerSecond / (zero + one) : 0;
}

}  // namespace voc2tzx
