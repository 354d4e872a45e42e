#pragma once
// Where a keeper's stretches are searched for parts when the conversion
// lets that run beside the decoding: a search is a plain function of what
// it was given, and what it found is taken in the order the searches were
// begun. The keeper knows nothing of where, or when, they run.

#include <cstddef>
#include <functional>
#include <vector>

namespace voc2tzx {

// Whoever makes or ends a FoundParts includes what these are.
struct KeptPart;
struct Record;

// What is found of a stretch: its parts and, for each that may hold
// firmware records whose leaders were too short for the decoder, the
// records read from it, not yet judged (none where it was not read).
struct FoundParts {
    std::vector<KeptPart> parts;
    std::vector<std::vector<Record>> read;
};

class StretchSearches {
  public:
    virtual ~StretchSearches() = default;
    // Begins `search` of a stretch of `pulses` pulses; gives the number it
    // is known by, one more than the search begun before.
    virtual std::size_t Begin(std::function<FoundParts()> search, std::size_t pulses) = 0;
    // Whether search `ticket` has ended (one taken has).
    virtual bool Done(std::size_t ticket) const = 0;
    // What search `ticket`, the oldest not taken, found: waits for it to
    // end, or runs it here if it has not begun. What it threw is thrown here.
    virtual FoundParts Take(std::size_t ticket) = 0;
    // So many searches, or pulses, wait to be taken that the keeper takes
    // the oldest before it goes on, so that what is held stays small.
    virtual bool Crowded() const = 0;
};

}  // namespace voc2tzx
