#pragma once
// The staging files Reelmate left behind (a failed copy keeps its image),
// each remembered as it was left: only a file of exactly that identity is
// Reelmate's own to replace; once changed, it is the user's.

#include <string>
#include <vector>

#include "platform/Files.h"

namespace convert {

class KeptFiles {
public:
    // Remembers the file of that name as it stands now.
    void Keep(const std::string& name);
    bool Holds(const platform::FileIdentity& identity) const;
    void Forget(const platform::FileIdentity& identity);

private:
    std::vector<platform::FileIdentity> identities_;
};

}  // namespace convert
