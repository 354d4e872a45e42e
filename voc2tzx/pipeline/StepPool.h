#pragma once
// The threads a conversion's stages run on. Work comes in steps: a step is
// a set of tasks that touch nothing of each other's, run by the pool's
// threads and the caller together, and a step ends when every one of its
// tasks has. What one stage hands to the next crosses a step's end, so the
// results are those of running the tasks one after the other, in any order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace voc2tzx {

class StepPool {
public:
    using Task = std::function<void()>;
    // Task `i` of a step's `count`.
    using IndexedTask = std::function<void(std::size_t)>;

    // `threads` in all, the caller's among them: 1 starts none.
    explicit StepPool(unsigned threads);
    ~StepPool();
    StepPool(const StepPool&) = delete;
    StepPool& operator=(const StepPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Runs `meanwhile` on the caller's thread, then helps with the tasks
    // until all have run; with `share` false, the caller runs them all (a
    // step too small to be worth waking a thread for). What a task throws
    // is thrown again here once the step's other tasks are done; a task
    // not yet begun when one failed is not run.
    void Run(std::size_t count, const IndexedTask& task, const Task& meanwhile, bool share = true);
    void Run(const std::vector<Task>& tasks, const Task& meanwhile, bool share = true) {
        Run(tasks.size(), [&tasks](std::size_t i) { tasks[i](); }, meanwhile, share);
    }

private:
    void Serve();
    // Runs tasks of the current step until none is left to begin.
    void Help(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable step_begun_;
    std::condition_variable step_done_;
    const IndexedTask* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;      // the next task to begin
    std::size_t running_ = 0;   // tasks begun and not yet done
    std::uint64_t step_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace voc2tzx
