/*
 * Keeps a list of file identities without duplicates and compares by identity, so a name alone
 * proves nothing.
 */
#include "convert/KeptFiles.h"

#include <algorithm>

namespace convert {

void KeptFiles::Keep(const std::string& name) {
    const auto identity = platform::IdentifyFile(name);
    // A file that cannot be identified is not remembered, so ClearStagingName will not remove it.
    if (identity && !Holds(*identity)) identities_.push_back(*identity);
}

bool KeptFiles::Holds(const platform::FileIdentity& identity) const {
    return std::find(identities_.begin(), identities_.end(), identity) != identities_.end();
}

void KeptFiles::Forget(const platform::FileIdentity& identity) { std::erase(identities_, identity); }

}  // namespace convert
