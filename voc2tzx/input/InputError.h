#pragma once
// A problem with the recording or the command that ends the conversion; its
// message is one line of the report.

#include <stdexcept>
#include <string>

namespace voc2tzx {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How every reader says that the recording `name` was cut: "The recording
// 'x.voc' ends early: " and what it promised against what it holds.
inline std::string EndsEarly(const std::string& name, const std::string& what) {
    return "The recording '" + name + "' ends early: " + what;
}

}  // namespace voc2tzx
