/*
 * Joins head, arguments and tail into one command line, reserving the length first; no limit is
 * checked here.
 */
#include "converter/ConverterContract.h"

namespace converter {

std::string CommandLine(std::string_view argument_text) {
    std::string line;
    line.reserve(kCommandHead.size() + argument_text.size() + kCommandTail.size());
    line.append(kCommandHead).append(argument_text).append(kCommandTail);
    return line;
}

}  // namespace converter
