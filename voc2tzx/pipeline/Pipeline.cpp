#include "voc2tzx/pipeline/Pipeline.h"

#include <algorithm>
#include <utility>


namespace voc2tzx {
namespace {

// A piece of fewer frames (a recording that changes its rate every few
// samples) goes through every stage on the caller, once the pipe is empty:
// handing it from thread to thread would cost more than the work. A
// recording of fewer starts no thread at all.
constexpr std::size_t kSharedFrames = std::size_t{1} << 16;

}  // namespace

Pipeline::Pipeline(const std::vector<std::unique_ptr<Reading>>& readings, SampleWindow& window,
                   const Schedule& schedule, Settled settled, HelperThreads* pool)
    : readings_(readings),
      window_(window),
      stages_(schedule.stages),
      part_bytes_(schedule.part_bytes),
      settled_(std::move(settled)),
      pieces_(schedule.piece_depth),
      parts_(schedule.part_depth),
      own_pool_(pool == nullptr ? std::optional<HelperThreads>(std::in_place, schedule.threads) : std::nullopt),
      pool_(pool == nullptr ? *own_pool_ : *pool),
      mutex_(pool_.mutex()),
      progress_(readings.size(), schedule.stages, schedule.part_depth, schedule.piece_depth,
                schedule.stages > 1, schedule.batch),
      threads_(schedule.threads) {
    for (PartSlot& part : parts_) {
        part.levels.resize(readings.size());
        part.values.resize(readings.size());
        part.pulses.resize(readings.size());
    }
}

void Pipeline::StartWhenWorthIt(std::size_t frames) {
    if (frames_ >= kSharedFrames) return;
    frames_ += frames;
    if (frames_ < kSharedFrames) return;
    pool_.Serve(*this, threads_);
    pool_.Start();
}

Pipeline::~Pipeline() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    pool_.Leave();
}

void Pipeline::Push(const PcmPiece& piece, SampleWindow::Buffer buffer,
                    const std::function<void()>& meanwhile) {
    StartWhenWorthIt(piece.frames);
    const bool alone = pool_.size() == 0 || threads_ == 0 || stages_ == 1 || piece.frames < kSharedFrames;
    // Until a thread runs, every buffer is let go of on the caller: the
    // pieces need no holder of their own, and those the window holds get
    // one as the threads start.
    if (pool_.size() > 0) {
        if (!holding_) {
            window_.HoldEach([this](SampleWindow::Buffer held) { return buffers_.Hold(std::move(held)); });
            holding_ = true;
        }
        buffer = buffers_.Hold(std::move(buffer));
    }
    std::unique_lock lock(mutex_);
    if (alone) {
        Wait(lock, true);
        RunAlone(lock, piece, std::move(buffer));
    } else {
        PushParts(lock, piece, std::move(buffer));
    }
    lock.unlock();
    // The source may read into them again.
    buffers_.LetGo();
    if (meanwhile) meanwhile();
}

void Pipeline::RunAlone(std::unique_lock<std::mutex>& lock, const PcmPiece& piece,
                        SampleWindow::Buffer buffer) {
    Job job;
    job.piece = progress_.pieces();
    job.part = progress_.parts();
    PieceSlot& slot = PieceAt(job.piece);
    slot.piece = piece;
    slot.buffer = std::move(buffer);
    // Every reading has had every piece before, and nothing else runs.
    slot.now = readings_.front()->Now();
    PartAt(job.part).first = 0;
    PartAt(job.part).frames = piece.frames;
    lock.unlock();
    // The reference's order: into the window, each reading's stages, settled.
    Job window = job;
    window.window = window.appends = true;
    WindowWork(window);
    for (job.reading = 0; job.reading < readings_.size(); ++job.reading) {
        for (job.stage = 0; job.stage < stages_; ++job.stage) Work(job);
    }
    window.appends = false;
    window.settles = true;
    ++window.piece;
    WindowWork(window);
    lock.lock();
    progress_.PassedAlone();
}

void Pipeline::PushParts(std::unique_lock<std::mutex>& lock, const PcmPiece& piece,
                         SampleWindow::Buffer buffer) {
    const std::size_t frame = piece.format.FrameBytes();
    const std::size_t size = part_bytes_ == 0 || frame == 0
                                 ? piece.frames
                                 : std::max<std::size_t>(1, part_bytes_ / frame);
    for (std::size_t first = 0; first < piece.frames; first += size) {
        const bool starts = first == 0;
        if (!progress_.HasRoom(starts)) {
            WakeForParts(lock);
            // Woken once there is room for a few parts, not at every one.
            const std::size_t left = (piece.frames - first + size - 1) / size;
            Wait(lock, false, starts, std::min(left, std::max<std::size_t>(1, parts_.size() / 2)));
        }
        if (starts) {
            PieceSlot& slot = PieceAt(progress_.pieces());
            slot.piece = piece;
            slot.buffer = std::move(buffer);
        }
        PartSlot& part = PartAt(progress_.parts());
        part.first = first;
        part.frames = std::min(size, piece.frames - first);
        progress_.Pushed(starts, first + size >= piece.frames);
    }
    WakeForParts(lock);
}

void Pipeline::WakeForParts(std::unique_lock<std::mutex>& lock) {
    // With no job running, nobody else would take the parts.
    if (pool_.sleeping() == 0 || (running_ > 0 && !progress_.WorthWaking())) return;
    // Woken, a thread wants the lock at once.
    lock.unlock();
    pool_.Wake();
    lock.lock();
}

void Pipeline::Finish() {
    {
        std::unique_lock lock(mutex_);
        Wait(lock, true);
    }
    for (const auto& reading : readings_) reading->Finish(window_);
}

void Pipeline::Wait(std::unique_lock<std::mutex>& lock, bool until_idle, bool first,
                    std::size_t parts) {
    wait_ = {true, until_idle, first, parts};
    room_.wait(lock, [&] { return CallerMayGo(); });
    wait_.waiting = false;
    if (failure_) std::rethrow_exception(failure_);
}

bool Pipeline::CallerMayGo() const {
    if (failure_) return true;
    return wait_.until_idle ? progress_.Idle() : progress_.HasRoom(wait_.first, wait_.parts);
}

void Pipeline::RunJobs(std::unique_lock<std::mutex>& lock) {
    std::optional<Job> job;
    bool room = false;  // the caller may go on
    while (!stopping_ && !failure_) {
        job = progress_.Next(job ? &*job : nullptr);
        if (!job) break;
        progress_.Begin(*job);
        ++running_;
        // Whoever wakes takes the next and wakes another, while there are more.
        const bool another = pool_.sleeping() > 0 && progress_.WorthWaking();
        // Both notified without the lock, which the woken want at once.
        lock.unlock();
        if (room) room_.notify_one();
        if (another) pool_.Wake();
        std::exception_ptr failure;
        try {
            if (job->window) {
                WindowWork(*job);
            } else {
                Work(*job);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        progress_.End(*job);
        --running_;
        if (failure && !failure_) failure_ = failure;
        room = wait_.waiting && CallerMayGo();
    }
    if (room) room_.notify_one();
}

void Pipeline::Work(const Job& job) {
    Reading& reading = *readings_[job.reading];
    PieceSlot& piece = PieceAt(job.piece);
    PartSlot& part = PartAt(job.part);
    PcmPiece cut = piece.piece;
    cut.bytes += part.first * cut.format.FrameBytes();
    cut.frames = part.frames;
    LevelsList& levels = part.levels[job.reading];
    Readings::Values& values = part.values[job.reading];
    std::vector<Pulse>& pulses = part.pulses[job.reading];
    const bool split = stages_ > 1;
    if (job.stage == 0 && split) {
        if (job.reading == 0 && part.first == 0) piece.now = reading.Now();
        reading.Levels(cut, levels, values);
        return;
    }
    if (job.stage < 2) reading.Edges(cut, levels, values, pulses);
    if (job.stage == stages_ - 1) reading.Decode(pulses, window_);
}

void Pipeline::WindowWork(const Job& job) {
    if (job.settles) {
        PieceSlot& decoded = PieceAt(job.piece - 1);
        if (settled_) settled_(decoded.piece.frames);
        // The window holds what it needs of it.
        decoded.buffer.reset();
    }
    if (job.appends) {
        const PieceSlot& next = PieceAt(job.piece);
        window_.Append(next.piece, next.now, next.buffer);
        const PcmPiece& p = next.piece;
        const double seconds = p.rate > 0 ? static_cast<double>(p.frames) / p.rate : 0;
        for (const auto& reading : readings_) reading->AddRetrySeconds(seconds);
    }
}

}  // namespace voc2tzx
