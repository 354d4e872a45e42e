#pragma once
// A keeper's stretch searches on the helper threads: each runs once,
// there or, where the keeper wants what it found before a helper has begun
// it, on the keeper's thread; what they found is taken oldest first.

#include <atomic>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>

#include "voc2tzx/keep/PartKeeper.h"
#include "voc2tzx/keep/StretchSearches.h"
#include "voc2tzx/pipeline/HelperThreads.h"

namespace voc2tzx {

class PartSearches : public StretchSearches {
  public:
    explicit PartSearches(HelperThreads& helpers) : helpers_(helpers) {}

    std::size_t Begin(std::function<FoundParts()> search, std::size_t pulses) override;
    bool Done(std::size_t search) const override;
    FoundParts Take(std::size_t search) override;
    bool Crowded() const override;

  private:
    struct Search {
        std::packaged_task<FoundParts()> task;
        std::future<FoundParts> found;
        std::atomic<bool> begun{false};
        std::size_t pulses = 0;
        // Runs the search, unless another thread has begun it.
        void RunOnce() {
            if (!begun.exchange(true, std::memory_order_acq_rel)) task();
        }
    };

    HelperThreads& helpers_;
    std::deque<std::shared_ptr<Search>> searches_;  // not taken, oldest first
    std::size_t first_ = 0;   // the number of searches_.front()
    std::size_t pulses_ = 0;  // in searches_
};

}  // namespace voc2tzx
