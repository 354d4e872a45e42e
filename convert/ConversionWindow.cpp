/*
 * Turns each enumerator into its control's name by a switch without a default, which lets a
 * compiler warn when a new enumerator has no case.
 */
#include "convert/ConversionWindow.h"

namespace convert {

std::string_view ControlName(Field field) {
    switch (field) {
        case Field::maxp: return "maxp";
        case Field::diff: return "diff";
        case Field::pilot: return "pilot";
        case Field::std_v: return "std_v";
        case Field::slock1val: return "slock1val";
        case Field::slock3val: return "slock3val";
        case Field::slskip: return "slskip";
        case Field::vocfile: return "vocfile";
        case Field::cdtfile: return "cdtfile";
    }
    // Reached only by a value cast from outside the enumerators; the empty view then stands for no
    // name.
    return {};
}

std::string_view ControlName(SpeedlockButton button) {
    switch (button) {
        case SpeedlockButton::slockoff: return "slockoff";
        case SpeedlockButton::slock1: return "slock1";
        case SpeedlockButton::slock2: return "slock2";
        case SpeedlockButton::slock3: return "slock3";
        case SpeedlockButton::slock4: return "slock4";
    }
    return {};
}

}  // namespace convert
