#include "convert/RunConverter.h"

#include <stdexcept>

#include "converter/ConverterContract.h"

namespace convert {

platform::StartResult RunConverter(std::string_view argument_text) {
    const std::string command_line = converter::CommandLine(argument_text);
    if (command_line.size() > converter::kCommandLineChars) {
        // BuildArgs refuses such texts; reaching here is a programming error.
        throw std::length_error("converter command line over its limit");
    }
    return platform::StartAndWait(command_line);
}

}  // namespace convert
