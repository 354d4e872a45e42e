#pragma once
// A problem with the recording or the command that ends the conversion; its
// message is one line of the report.

#include <stdexcept>

namespace voc2tzx {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace voc2tzx
