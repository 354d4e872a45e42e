#pragma once
// A thread of its own that runs tasks in the order they are posted, so that
// a conversion's readings share the machine's cores; or, when asked, every
// task at once on the caller's thread, the order the two threads must match.
// What a task throws ends the tasks after it and is thrown again by Wait.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace voc2tzx {

class Worker {
public:
    // `watch`: before it sleeps, the thread watches a while for its next
    // task, and Wait for the tasks it waits for; for tasks that follow one
    // another within a fraction of a millisecond, where being woken would
    // cost much of that.
    explicit Worker(bool own_thread, bool watch = false);
    // Lets a running task finish and runs none of those still waiting: they
    // may refer to what the caller is about to destroy.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Post(std::function<void()> task);
    // Until every task posted but the last `leave` has run.
    void Wait(std::size_t leave = 0);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    // Changed under the lock; read without it while a thread spins.
    std::atomic<std::size_t> posted_ = 0;
    std::atomic<std::size_t> done_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> stopping_ = false;
    bool watch_;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace voc2tzx
