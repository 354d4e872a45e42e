#pragma once
// The converter's tuning options, with the window's defaults and ranges.

namespace voc2tzx {

struct DecodeSettings {
    int maxp = 20;     // tolerance of a pulse, per cent
    int diff = 30;     // edge hysteresis, per cent of the peak level
    int pilot = 1024;  // least leader pulses that start a record
    int std = 0;       // 0: measured timings; else snap within this per cent
    int slock = 0;     // Speedlock mode 0 to 4
    int slock_value = 0;  // with modes 1 and 3: records read as firmware records first
    int slskip = 0;    // pulses after a leader kept undecoded
    bool check = false;

    // Whether the record with this number (from 1) is kept as a raw stream.
    bool RawRecord(int number) const {
        if (slock == 2 || slock == 4) return true;
        if (slock == 1 || slock == 3) return number > slock_value;
        return false;
    }
};

}  // namespace voc2tzx
