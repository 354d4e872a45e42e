#pragma once
// One run of the converter program from its words (the program's name
// first): options parsed, "> FILE" honoured, the recording converted.
// Returns the exit status.

#include <cstdio>
#include <string>
#include <vector>

namespace voc2tzx {

// `console` and `errors` stand for the program's standard output and error.
int RunCommandLine(const std::vector<std::string>& words, std::FILE* console, std::FILE* errors);

}  // namespace voc2tzx
