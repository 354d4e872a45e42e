#pragma once
// Where a WAV, RF64, W64 or AIFF file says its sound data ends. libsndfile
// reads a file cut short as if it were whole; this tells the two apart.

#include <optional>
#include <string>

namespace voc2tzx {

class BinaryFile;

// A sentence saying the recording ends early, when its sound data is
// declared to run past the file's end: in seconds, at `bytes_per_second`
// (0: not known, in bytes). None when it is whole or its container is none
// of these. The reading position is left where it was.
std::optional<std::string> CutShortSound(BinaryFile& file, double bytes_per_second);

}  // namespace voc2tzx
