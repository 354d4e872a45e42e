#pragma once
// Where a keeper finds the parts of a stretch: on threads of their own, as
// the conversion's schedule gives them, while the decoding goes on.

#include <functional>

namespace voc2tzx {

class Offload {
  public:
    virtual ~Offload() = default;
    // `work` runs on another thread, soon; whatever it throws is its own to keep.
    virtual void Run(std::function<void()> work) = 0;
};

}  // namespace voc2tzx
