#pragma once
// Where a WAV, RF64, W64 or AIFF file says its sound data ends. libsndfile
// reads a file cut short as if it were whole; this tells the two apart.

#include <optional>
#include <string>

namespace voc2tzx {

class BinaryFile;

// A sentence saying the file is cut short, when its sound data is declared
// to run past its end; none when it is whole or its container is none of
// these. The reading position is left where it was.
std::optional<std::string> CutShortSound(BinaryFile& file);

}  // namespace voc2tzx
