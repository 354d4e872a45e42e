#pragma once
// The conversion's one pool of threads, one lock and one queue. Its first
// threads serve the pipeline's stages (Stages, asked under the pool's lock,
// as Progress rules them), as many as the pipeline may have, so that a
// stage's state stays in their caches; the others take, as PoolRules say,
// short work that its caller waits for (RunFirst, the shares of Share,
// which a stage is waiting on) before work that runs beside the decoding
// (Run, the keeper's searches; at most so many at once). The threads start only once the conversion asks for them: until
// then, and where none can be had, the work runs on its caller, with the
// same results.

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "voc2tzx/pipeline/PoolRules.h"
#include "voc2tzx/signal/Shares.h"

namespace voc2tzx {

class HelperThreads {
  public:
    // The stages' side of the pool: both called with the pool's lock held.
    class Stages {
      public:
        virtual ~Stages() = default;
        // A job may begin now.
        virtual bool HasJob() const = 0;
        // The jobs that may begin, one after another, the lock let go
        // while each runs.
        virtual void RunJobs(std::unique_lock<std::mutex>& lock) = 0;
    };

    // As many as `count` threads, once started; at most `beside` of them
    // on work given to Run at once.
    explicit HelperThreads(unsigned count, unsigned beside = UINT_MAX) : count_(count), rules_(beside) {}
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

    // The pipeline's, before Start: its jobs are run by `most` of the
    // threads, until Leave, which waits for the threads in them to come out.
    std::mutex& mutex() { return mutex_; }
    void Serve(Stages& stages, unsigned most);
    void Leave();
    // Under the lock: the stages' threads waiting for a job.
    std::size_t sleeping() const { return rules_.WakeableForStages(sleeping_); }
    // Without the lock: one of them looks again.
    void Wake() { stages_ready_.notify_one(); }

  private:
    struct Work {
        std::function<void()> run;
        bool beside;
    };
    void Give(std::function<void()> work, bool first);
    // Under the lock: what a free thread may take.
    bool StagesReady() const;
    bool WorkReady() const;
    void ServeStages();
    void ServeWork();

    unsigned count_;
    PoolRules rules_;  // under mutex_
    std::mutex mutex_;
    std::condition_variable stages_ready_;
    std::condition_variable work_ready_;
    std::condition_variable left_;  // a thread came out of the stages
    std::deque<Work> work_;
    Stages* stages_ = nullptr;
    unsigned most_in_stages_ = 0;
    std::size_t sleeping_ = 0;  // of the stages' threads
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::size_t work_threads_ = 0;  // of threads_, those not the stages'
};

// As HelperThreads::Share; none: the caller alone.
void ShareAmong(HelperThreads* helpers, std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace voc2tzx
