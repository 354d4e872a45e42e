#pragma once
// Where work that depends on nothing else runs: on threads of their own,
// as the conversion's schedule gives them, while the stages go on. The
// keepers find their parts there, and the phase of a damaged record is
// judged there in shares.

#include <cstddef>
#include <functional>

namespace voc2tzx {

class Offload {
  public:
    virtual ~Offload() = default;
    // `work` runs on another thread, soon; whatever it throws is its own to keep.
    virtual void Run(std::function<void()> work) = 0;
    // As Run, but before whatever was given earlier and has not begun: for
    // short work that its caller waits for.
    virtual void RunFirst(std::function<void()> work) = 0;
    // The threads the work runs on.
    virtual std::size_t size() const = 0;
};

// work(0) to work(count - 1), each once, shared between the caller and the
// helpers (none: the caller alone) as they come free; returns once every
// one has run. Each writes only what is its own, so what they give is the
// same however they were shared. What one throws is thrown here, after all
// have ended.
void ShareOut(Offload* helpers, std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace voc2tzx
