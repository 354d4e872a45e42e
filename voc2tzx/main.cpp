// VOC2TZX: a recording of an Amstrad CPC tape in, a CDT tape image out.

#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/CommandLine.h"

int main(int argc, char** argv) {
    return voc2tzx::RunCommandLine(std::vector<std::string>(argv, argv + argc), stdout, stderr);
}
