#pragma once
// What a free thread of the pool may take, as Progress says it for the
// stages: the stages' jobs, while fewer threads than they may have are in
// them; short work its caller waits for, always; work beside the decoding,
// while fewer than its share of the threads run such. Plain counters, no
// threads: the pool asks under its lock.

#include <cstddef>

namespace voc2tzx {

class PoolRules {
  public:
    // At most `beside` threads on work beside the decoding at once.
    explicit PoolRules(unsigned beside) : beside_(beside) {}

    // The stages are served by at most `most` threads at once (none: not served).
    void ServeStages(unsigned most) { most_in_stages_ = most; }
    // A thread may go into the stages, which have a job that may begin.
    bool MayEnterStages(bool job) const { return job && in_stages_ < most_in_stages_; }
    void EnteredStages() { ++in_stages_; }
    void LeftStages() { --in_stages_; }
    unsigned InStages() const { return in_stages_; }
    // Of `sleeping` threads, how many may still be woken for the stages.
    std::size_t WakeableForStages(std::size_t sleeping) const {
        const std::size_t room = in_stages_ < most_in_stages_ ? most_in_stages_ - in_stages_ : 0;
        return sleeping < room ? sleeping : room;
    }

    // The next work given may begin: short work always, work beside the
    // decoding only within its share.
    bool MayBegin(bool beside) const { return !beside || running_beside_ < beside_; }
    void Began(bool beside) { running_beside_ += beside ? 1 : 0; }
    void Ended(bool beside) { running_beside_ -= beside ? 1 : 0; }

  private:
    unsigned beside_;
    unsigned running_beside_ = 0;
    unsigned most_in_stages_ = 0;
    unsigned in_stages_ = 0;
};

}  // namespace voc2tzx
