#pragma once
// A few threads that take work in the order it is given (short work its
// caller waits for first), beside the pipeline's stages.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "voc2tzx/pipeline/Offload.h"

namespace voc2tzx {

class HelperThreads : public Offload {
  public:
    // As many as `count` threads; fewer where no more can be had.
    explicit HelperThreads(unsigned count);
    // Work not yet begun is dropped; work begun ends first.
    ~HelperThreads() override;
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    void Run(std::function<void()> work) override;
    void RunFirst(std::function<void()> work) override;
    // Threads running: none means Run does the work on the caller.
    std::size_t size() const override { return threads_.size(); }

  private:
    void Give(std::function<void()> work, bool first);
    void Serve();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace voc2tzx
