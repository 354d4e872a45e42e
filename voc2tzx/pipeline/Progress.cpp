/*
 * Decides which job of the pipe may start next, by comparing counters that only grow. A stage's
 * count of parts done is also the index of the part it takes next, so order needs no queue. Next
 * only proposes a job; Begin must mark it before Next is asked again, or the same job is handed
 * out twice, and End moves the counters that let others start. Parts and pieces are numbered from
 * the start and kept in rings, whose slots are reused once HasRoom allows.
 */
#include "voc2tzx/pipeline/Progress.h"

#include <algorithm>

namespace voc2tzx {

Progress::Progress(std::size_t readings, unsigned stages, std::size_t part_depth,
                   std::size_t piece_depth, bool dated, std::size_t batch)
    : readings_(readings),
      stages_(stages),
      part_depth_(part_depth),
      piece_depth_(piece_depth),
      dated_(dated),
      batch_(batch),
      done_(readings * stages, 0),
      running_(readings * stages, false),
      piece_of_(part_depth, 0),
      first_part_(piece_depth, 0) {}

// Ask before Pushed, which does not check and would overwrite a slot still in use. With a depth of
// 9, 12 parts pushed and 5 decoded, 7 are held: 2 more fit, 3 do not.
bool Progress::HasRoom(bool first, std::size_t parts) const {
    if (parts_pushed_ - Decoded() + parts > part_depth_) return false;
    return !first || pieces_pushed_ - settled_ < piece_depth_;
}

void Progress::Pushed(bool first, bool last) {
    if (first) first_part_[pieces_pushed_++ % piece_depth_] = parts_pushed_;
    // The piece was counted just above if this part opens it, so its index is one less than the
    // count.
    piece_of_[parts_pushed_++ % part_depth_] = pieces_pushed_ - 1;
    if (last) ++closed_;
}

void Progress::PassedAlone() {
    Pushed(true, true);
    // Every stage moves on by the one part just pushed, so an idle pipe is idle again afterwards.
    for (std::size_t& done : done_) ++done;
    ++appended_;
    ++settled_;
}

std::size_t Progress::Decoded() const {
    std::size_t decoded = parts_pushed_;
    // The last stage suffices, as no stage gets ahead of the one before it; the slowest reading
    // decides.
    for (std::size_t r = 0; r < readings_; ++r) decoded = std::min(decoded, Done(r, stages_ - 1));
    return decoded;
}

bool Progress::Ready(std::size_t reading, unsigned stage) const {
    if (running_[reading * stages_ + stage]) return false;
    const std::size_t part = Done(reading, stage);
    if (part >= parts_pushed_) return false;
    if (stage > 0 && Done(reading, stage - 1) <= part) return false;
    // A decoding only of a piece the window holds.
    return stage + 1 < stages_ || appended_ > PieceOf(part);
}

bool Progress::Dated(std::size_t piece) const {
    return !dated_ || Done(0, 0) > first_part_[piece % piece_depth_];
}

// The piece appended last, once every reading has decoded all its parts.
bool Progress::Settles() const {
    if (settled_ == appended_ || closed_ < appended_) return false;
    // The piece in the window ends where the next begins: if that one starts at part 4, parts 0 to
    // 3 must be decoded. With no next piece, it ends at the last part pushed.
    const std::size_t end =
        appended_ < pieces_pushed_ ? first_part_[appended_ % piece_depth_] : parts_pushed_;
    return Decoded() >= end;
}

bool Progress::Appends(bool after_settling) const {
    // Counts the settling the same job is about to do, so one job can settle a piece and append
    // the next.
    const std::size_t settled = settled_ + (after_settling ? 1 : 0);
    return settled == appended_ && appended_ < pieces_pushed_ && Dated(appended_);
}

Progress::Job Progress::StageJob(std::size_t reading, unsigned stage) const {
    Job job;
    job.reading = reading;
    job.stage = stage;
    job.part = Done(reading, stage);
    job.piece = PieceOf(job.part);
    return job;
}

std::optional<Progress::Job> Progress::Next(const Job* after) const {
    if (after != nullptr && !after->window && Ready(after->reading, after->stage)) {
        return StageJob(after->reading, after->stage);
    }
    // No decoding overlaps this job: the held piece is fully decoded, and the next one's decodings
    // wait until End counts it as appended.
    if (!window_running_) {
        const bool settles = Settles();
        if (settles || Appends(false)) {
            Job job;
            job.window = true;
            job.piece = appended_;
            job.settles = settles;
            job.appends = Appends(settles);
            return job;
        }
    }
    // The later stages first: they make room in the pipe.
    for (unsigned stage = stages_; stage-- > 0;) {
        for (std::size_t r = 0; r < readings_; ++r) {
            if (Ready(r, stage)) return StageJob(r, stage);
        }
    }
    return std::nullopt;
}

std::size_t Progress::ReadyParts(std::size_t reading, unsigned stage) const {
    if (running_[reading * stages_ + stage]) return 0;
    std::size_t end = parts_pushed_;
    if (stage > 0) end = std::min(end, Done(reading, stage - 1));
    // Decoding stops short of the first piece not yet in the window. With 2 parts decoded, 6 ready
    // from the stage before and that piece starting at part 5, 3 may be done.
    if (stage + 1 == stages_ && appended_ < pieces_pushed_)
        end = std::min(end, first_part_[appended_ % piece_depth_]);
    const std::size_t from = Done(reading, stage);
    return end > from ? end - from : 0;
}

bool Progress::WorthWaking() const {
    if (!window_running_ && (Settles() || Appends(false))) return true;
    for (std::size_t r = 0; r < readings_; ++r) {
        for (unsigned stage = 0; stage < stages_; ++stage) {
            // The edges, the slowest stage, for every part: the pipe waits for them.
            if (ReadyParts(r, stage) >= (stage == 1 ? 1 : batch_)) return true;
        }
    }
    return false;
}

void Progress::Begin(const Job& job) {
    if (job.window) {
        window_running_ = true;
    } else {
        running_[job.reading * stages_ + job.stage] = true;
    }
}

void Progress::End(const Job& job) {
    if (job.window) {
        window_running_ = false;
        if (job.settles) ++settled_;
        if (job.appends) ++appended_;
        return;
    }
    running_[job.reading * stages_ + job.stage] = false;
    ++Done(job.reading, job.stage);
}

}  // namespace voc2tzx
