#pragma once
// The pieces of a recording through every reading's stages, in parts.
// Each stage of a reading takes the parts in order, as soon as the stage
// before has handed one on, so the stages run side by side a few parts
// apart (as far as the pipe's room allows) on whatever threads are free:
// each sees the parts in order, and every schedule gives what one thread
// running the stages one after another gives. A piece on one core, or too
// small to share, goes whole through every stage on the caller.
//
// The sample window, which every reading reads its damaged records again
// from, takes a piece only once every reading has decoded the one before
// (Progress): each decoding sees it as it would on one thread.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/pipeline/CallerBuffers.h"
#include "voc2tzx/pipeline/HelperThreads.h"
#include "voc2tzx/pipeline/Progress.h"
#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/pipeline/Schedule.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace voc2tzx {

class Pipeline : private HelperThreads::Stages {
  public:
    // Called once every reading has decoded a piece of `frames`, before the
    // next is appended to the window, on whatever thread: the readings'
    // records may be taken then.
    using Settled = std::function<void(std::size_t frames)>;

    // The stages run on `pool` (none: a pool of the schedule's threads of
    // the pipeline's own), at most the schedule's threads at once; its
    // threads start only once the recording is long enough to be worth
    // them: a short one is converted on the caller alone.
    Pipeline(const std::vector<std::unique_ptr<Reading>>& readings, SampleWindow& window,
             const Schedule& schedule, Settled settled, HelperThreads* pool = nullptr);
    ~Pipeline() override;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next piece, its bytes in `buffer`, which the pipe holds while the
    // piece is in it; then `meanwhile` on this thread, as the stages work.
    // Waits while the pipe is full. What a stage threw is thrown here.
    void Push(const PcmPiece& piece, SampleWindow::Buffer buffer,
              const std::function<void()>& meanwhile);
    // The pieces still in the pipe through its last stages; then every
    // reading's last pulses and records.
    void Finish();

  private:
    using Job = Progress::Job;
    // A piece in the pipe.
    struct PieceSlot {
        PcmPiece piece;
        SampleWindow::Buffer buffer;
        double now = 0;  // seconds at its first frame
    };
    // A part of a piece, and what its stages made of it for each reading.
    struct PartSlot {
        std::size_t first = 0;  // frame of the piece
        std::size_t frames = 0;
        std::vector<LevelsList> levels;
        std::vector<Readings::Values> values;
        std::vector<std::vector<Pulse>> pulses;
    };
    PieceSlot& PieceAt(std::size_t piece) { return pieces_[piece % pieces_.size()]; }
    PartSlot& PartAt(std::size_t part) { return parts_[part % parts_.size()]; }
    // Pushes `piece` in parts, as the pipe has room.
    void PushParts(std::unique_lock<std::mutex>& lock, const PcmPiece& piece,
                   SampleWindow::Buffer buffer);
    // The pipe empty, `piece` through every stage on this thread.
    void RunAlone(std::unique_lock<std::mutex>& lock, const PcmPiece& piece,
                  SampleWindow::Buffer buffer);

    // Jobs, with `lock` held between them, until none may begin or the
    // pipeline stops; waking a sleeping thread for the others, where they
    // are worth it.
    void RunJobs(std::unique_lock<std::mutex>& lock) override;
    bool HasJob() const override { return !stopping_ && !failure_ && progress_.Next(); }
    // Wakes a thread for the parts pushed, if they are worth it.
    void WakeForParts(std::unique_lock<std::mutex>& lock);
    // Until there is room for `parts` parts (the first of a piece, or not),
    // or, with `until_idle`, until the pipe is empty.
    void Wait(std::unique_lock<std::mutex>& lock, bool until_idle, bool first = true,
              std::size_t parts = 1);
    bool CallerMayGo() const;
    // Once `frames` more have come, the threads if they are now worth it.
    void StartWhenWorthIt(std::size_t frames);
    void Work(const Job& job);
    void WindowWork(const Job& job);

    const std::vector<std::unique_ptr<Reading>>& readings_;
    SampleWindow& window_;
    // Let go of last, once the threads have ended.
    CallerBuffers buffers_;
    unsigned stages_;
    std::size_t part_bytes_;
    Settled settled_;
    std::vector<PieceSlot> pieces_;
    std::vector<PartSlot> parts_;

    std::optional<HelperThreads> own_pool_;
    HelperThreads& pool_;
    std::mutex& mutex_;              // the pool's
    Progress progress_;              // under mutex_
    std::condition_variable room_;   // the caller: room in the pipe, or idle
    std::size_t running_ = 0;        // jobs begun and not yet ended
    // What the caller waits for, if it does.
    struct CallerWait {
        bool waiting = false;
        bool until_idle = false;
        bool first = false;
        std::size_t parts = 1;
    };
    CallerWait wait_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    unsigned threads_;        // at most in the stages at once
    std::size_t frames_ = 0;  // pushed so far
    bool holding_ = false;    // the buffers handed about are CallerBuffers' holders
};

}  // namespace voc2tzx
