#pragma once
// The files a command touches besides the converter's run: what it refuses
// before the run, so that nothing it did not promise is replaced, and the
// staging file's copy or removal after it.

#include <string>

#include "convert/KeptFiles.h"

namespace convert {

struct CommandFiles {
    std::string vocfile;
    std::string cdt_name;
    std::string staging_name;
    bool trial = true;
};

// Throws CommandRefused, having changed nothing, for a command that would
// replace the recording or the report, or a staging file Reelmate did not
// leave; removes the image it did leave, and the old report.
void PrepareFiles(const CommandFiles& files, KeptFiles& kept);

// A trial removes the staging file, a final run copies it to the CDT name
// and then removes it. Throws platform::UserError when the copy cannot be
// made; the staging file then stays, kept for the next run to replace.
void FinishFiles(const CommandFiles& files, KeptFiles& kept);

}  // namespace convert
