#pragma once
// A few threads that take work in the order it is given (short work its
// caller waits for first), beside the pipeline's stages. They start only
// once the conversion asks for them: until then, and where none can be
// had, the work runs on its caller, with the same results.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "voc2tzx/signal/Shares.h"

namespace voc2tzx {

class HelperThreads {
  public:
    // As many as `count` threads, once started.
    explicit HelperThreads(unsigned count) : count_(count) {}
    // Work not yet begun is dropped; work begun ends first.
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Starts the threads, if not yet (fewer where no more can be had).
    void Start();
    // `work` runs on another thread, soon; whatever it throws is its own
    // to keep. With no thread running, on the caller now.
    void Run(std::function<void()> work) { Give(std::move(work), false); }
    // As Run, but before whatever was given earlier and has not begun: for
    // short work that its caller waits for.
    void RunFirst(std::function<void()> work) { Give(std::move(work), true); }
    // Threads running.
    std::size_t size() const { return threads_.size(); }
    // work(0) to work(count - 1), each once, shared between the caller and
    // the threads as they come free; returns once every one has run,
    // throwing what one threw, after all have ended.
    void Share(std::size_t count, const std::function<void(std::size_t)>& work);
    // Share, for the stages.
    ShareOut Sharing() {
        return [this](std::size_t count, const std::function<void(std::size_t)>& work) { Share(count, work); };
    }

  private:
    void Give(std::function<void()> work, bool first);
    void Serve();

    unsigned count_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// As HelperThreads::Share; none: the caller alone.
void ShareAmong(HelperThreads* helpers, std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace voc2tzx
