#pragma once
// Every sound file libsndfile reads (WAV of any sample format, RF64, W64,
// FLAC, AIFF, Ogg, ...), read one piece at a time through the file's own
// bounds-checked reads. 8- and 16-bit PCM come as stored; every other
// sample format comes as 16-bit frames, which keep all the converter looks
// at (a recording made at 16 bits comes back exactly).

#include <memory>

#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class BinaryFile;

// `file` is positioned at its start. Null when libsndfile does not know
// the format; throws InputError when it knows it but cannot read it.
std::unique_ptr<SampleSource> OpenSndfile(std::unique_ptr<BinaryFile>& file);

}  // namespace voc2tzx
