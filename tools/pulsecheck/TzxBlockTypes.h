#pragma once
// The block types of a TZX file, walked by their lengths alone, to tell
// which players can render it.

#include <string>
#include <vector>

namespace pulsecheck {

struct BlockTypes {
    std::vector<int> ids;
    std::string error;  // what is wrong and what to do; empty when the whole file was walked
};

BlockTypes ReadBlockTypes(const std::string& file);

// castool renders these right (and skips the text and information blocks).
bool CastoolPlays(const std::vector<int>& ids);

}  // namespace pulsecheck
