#pragma once
// How far each reading's stages have come through the pipe, and what may
// run next. The pipe takes the pieces of a recording cut into parts (the
// detectors give the same whatever the cut); each stage takes the parts in
// order, one after the other, as soon as the stage before has handed one
// on. The pipe holds at most `part_depth` parts not yet decoded by every
// reading, and `piece_depth` pieces not yet settled.
//
// The sample window takes a piece only once every reading has decoded
// every part of the piece before, and a decoding only a part of a piece the
// window holds: so each decoding sees the window as it would on one thread,
// whatever ran where. The window's job first settles the piece every
// reading has decoded (its records may then be taken), then appends the
// next.
//
// Plain counters, no threads: the pipeline asks under its lock.

#include <cstddef>
#include <optional>
#include <vector>

namespace voc2tzx {

class Progress {
  public:
    struct Job {
        bool window = false;
        std::size_t reading = 0;
        unsigned stage = 0;
        std::size_t part = 0;
        // A stage's: the part's piece. The window's: piece - 1 is settled,
        // piece appended.
        std::size_t piece = 0;
        bool settles = false;
        bool appends = false;
    };

    // `dated`: a piece's time is known once the first reading's first stage
    // is done with its first part (else at its push).
    Progress(std::size_t readings, unsigned stages, std::size_t part_depth, std::size_t piece_depth,
             bool dated, std::size_t batch = 1);

    // The next `parts` parts may be pushed now (the first of a piece, or not).
    bool HasRoom(bool first, std::size_t parts = 1) const;
    // Idle only: a piece gone whole through every stage (and the window)
    // elsewhere, as one part.
    void PassedAlone();
    // A part pushed: `first` and `last` of its piece.
    void Pushed(bool first, bool last);
    std::size_t parts() const { return parts_pushed_; }
    std::size_t pieces() const { return pieces_pushed_; }
    // The piece a part in the pipe belongs to.
    std::size_t PieceOf(std::size_t part) const { return piece_of_[part % part_depth_]; }
    // Every piece pushed has been decoded and settled.
    bool Idle() const { return settled_ == pieces_pushed_ && closed_ == pieces_pushed_; }

    // A job that may begin now, if any: the next part of the stage `after`
    // was (its thread's caches hold that stage's state), else the window,
    // else the latest stage that may. Begin marks it running, End done.
    std::optional<Job> Next(const Job* after = nullptr) const;
    // Whether a job that may begin now is worth waking a thread for: the
    // window's, the edges' (the second stage, the slowest), or another
    // stage's with `batch` parts to do (a thread wakes for a few at a time,
    // not for each; a running job's thread takes the rest).
    bool WorthWaking() const;
    void Begin(const Job& job);
    void End(const Job& job);

  private:
    std::size_t& Done(std::size_t reading, unsigned stage) {
        return done_[reading * stages_ + stage];
    }
    std::size_t Done(std::size_t reading, unsigned stage) const {
        return done_[reading * stages_ + stage];
    }
    // Parts every reading has decoded.
    std::size_t Decoded() const;
    bool Ready(std::size_t reading, unsigned stage) const;
    // The parts a stage not running may do now, one after the other.
    std::size_t ReadyParts(std::size_t reading, unsigned stage) const;
    Job StageJob(std::size_t reading, unsigned stage) const;
    bool Settles() const;
    bool Appends(bool after_settling) const;
    bool Dated(std::size_t piece) const;

    std::size_t readings_;
    unsigned stages_;
    std::size_t part_depth_;
    std::size_t piece_depth_;
    bool dated_;
    std::size_t batch_;
    std::vector<std::size_t> done_;  // parts each reading's stage is done with
    std::vector<bool> running_;
    std::vector<std::size_t> piece_of_;    // of the parts in the pipe
    std::vector<std::size_t> first_part_;  // of the pieces in the pipe
    bool window_running_ = false;
    std::size_t parts_pushed_ = 0;
    std::size_t pieces_pushed_ = 0;
    std::size_t closed_ = 0;    // pieces whose last part is pushed
    std::size_t appended_ = 0;  // pieces in the window
    std::size_t settled_ = 0;   // pieces decoded by all and handed on
};

}  // namespace voc2tzx
