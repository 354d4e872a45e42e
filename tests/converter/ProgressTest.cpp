// The rules the pipeline's jobs begin by, run as threads might run them:
// jobs begun, ended and parts pushed in a random order, and every job
// checked against what must be done before it.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "voc2tzx/pipeline/Progress.h"

namespace {

using voc2tzx::Progress;
using Job = Progress::Job;

// The number of readings, the stages each reading takes a part through, and how many parts and
// pieces may be in the pipe at once. The checks below turn the two depths into the distance a push
// must keep from the oldest unfinished work.
struct Shape {
    std::size_t readings;
    unsigned stages;
    std::size_t part_depth;
    std::size_t piece_depth;
};

// What has happened, to check each job against.
class Record {
  public:
    Record(const Shape& shape, const std::vector<std::size_t>& parts_of)
        : shape_(shape), parts_of_(parts_of) {
        // Parts are numbered through all pieces. With parts_of {2, 1}, piece_of_ becomes {0, 0, 1}
        // and first_part_ {0, 2, 3}.
        std::size_t part = 0;
        for (std::size_t piece = 0; piece < parts_of.size(); ++piece) {
            first_part_.push_back(part);
            for (std::size_t j = 0; j < parts_of[piece]; ++j) piece_of_.push_back(piece);
            part += parts_of[piece];
        }
        // One entry past the last piece, the total of parts: the window job that only settles the
        // last piece looks it up, as appended_ is then the number of pieces.
        first_part_.push_back(part);
    }

    // A part may enter only when the part part_depth before it has left the last stage of every
    // reading. At depth 3, part 5 needs more than 2 parts ended, so parts 0 to 2 are done. The
    // guard also keeps the unsigned subtraction from wrapping.
    void CheckPush(std::size_t part) const {
        if (part >= shape_.part_depth) {
            for (std::size_t r = 0; r < shape_.readings; ++r) {
                EXPECT_GT(Ended(r, shape_.stages - 1), part - shape_.part_depth)
                    << "part slot reused too soon";
            }
        }
        const std::size_t piece = piece_of_[part];
        // A piece takes its slot with its first part, so later parts of the same piece are not
        // held to this.
        if (first_part_[piece] == part && piece >= shape_.piece_depth) {
            EXPECT_GT(settled_, piece - shape_.piece_depth) << "piece slot reused too soon";
        }
    }

    void CheckBegin(const Job& job) const {
        if (job.window) {
            CheckWindow(job);
            return;
        }
        EXPECT_EQ(running_.count({job.reading, job.stage}), 0u) << "a stage runs twice at once";
        // Parts end in order within a stage, so the count of ended parts is also the number of the
        // next one to begin.
        EXPECT_EQ(job.part, Ended(job.reading, job.stage)) << "a stage's parts out of order";
        EXPECT_EQ(job.piece, piece_of_[job.part]);
        if (job.stage > 0) {
            EXPECT_GT(Ended(job.reading, job.stage - 1), job.part) << "before the stage before";
        }
        // With a single stage this is stage 0 as well, so even the first job of a piece must wait
        // for the window.
        if (job.stage + 1 == shape_.stages) {
            EXPECT_GT(appended_, job.piece) << "decoded before the window has it";
        }
    }

    void Begin(const Job& job) {
        if (!job.window) running_.insert({job.reading, job.stage});
    }
    void End(const Job& job) {
        // Window jobs are never entered in running_; they move only these two counts. One job may
        // do both: settle the piece before and append its own.
        if (job.window) {
            settled_ += job.settles ? 1 : 0;
            appended_ += job.appends ? 1 : 0;
            return;
        }
        running_.erase({job.reading, job.stage});
        ++ended_[{job.reading, job.stage}];
    }
    std::size_t settled() const { return settled_; }
    // A piece of one part, gone whole through every stage.
    void PassAlone(std::size_t part, std::size_t parts) {
        // Stands for all the jobs of the piece at once, so every stage must have stopped exactly
        // at this part and no appended piece may still wait to be settled.
        EXPECT_EQ(parts, 1u) << "a piece passed alone is one part";
        for (std::size_t r = 0; r < shape_.readings; ++r) {
            for (unsigned stage = 0; stage < shape_.stages; ++stage) {
                EXPECT_EQ(Ended(r, stage), part);
                ++ended_[{r, stage}];
            }
        }
        EXPECT_EQ(appended_, settled_);
        ++appended_;
        ++settled_;
    }

  private:
    std::size_t Ended(std::size_t reading, unsigned stage) const {
        const auto it = ended_.find({reading, stage});
        return it == ended_.end() ? 0 : it->second;
    }
    // At most one piece is appended and not yet settled. The first job only appends (0 settled, 0
    // appended), the ones between may settle piece n - 1 and append piece n, and the last only
    // settles. Every reading must have decoded all parts before piece appended_, since the window
    // moves past them.
    void CheckWindow(const Job& job) const {
        EXPECT_EQ(job.piece, appended_);
        EXPECT_TRUE(job.settles || job.appends);
        for (std::size_t r = 0; r < shape_.readings; ++r) {
            EXPECT_GE(Ended(r, shape_.stages - 1), first_part_[appended_])
                << "the window moved on before a decoding";
        }
        if (job.settles) {
            EXPECT_EQ(settled_ + 1, appended_);
        }
        if (job.appends) {
            EXPECT_EQ(settled_ + (job.settles ? 1 : 0), appended_);
            if (shape_.stages > 1) {
                // The first part of the piece to be appended must have left the first stage of
                // reading 0; with one stage there is no such earlier step to wait for.
                EXPECT_GT(Ended(0, 0), first_part_[appended_]) << "appended before it was dated";
            }
        }
    }

    Shape shape_;
    std::vector<std::size_t> parts_of_;
    std::vector<std::size_t> piece_of_;
    std::vector<std::size_t> first_part_;
    std::set<std::tuple<std::size_t, unsigned>> running_;
    std::map<std::tuple<std::size_t, unsigned>, std::size_t> ended_;
    std::size_t appended_ = 0;
    std::size_t settled_ = 0;
};

// One run: pushes `parts_of` (parts per piece) and runs every job, up to
// `threads` at once, choosing at random what happens next.
void RunAtRandom(const Shape& shape, const std::vector<std::size_t>& parts_of, std::size_t threads,
                 unsigned seed) {
    Progress progress(shape.readings, shape.stages, shape.part_depth, shape.piece_depth,
                      shape.stages > 1);
    Record record(shape, parts_of);
    std::mt19937 random(seed);
    std::vector<Job> running;
    std::optional<Job> ended;  // last
    std::size_t piece = 0, part_in_piece = 0, part = 0;
    // The bound turns a run that goes round without end into a failure instead of a hang.
    for (int turns = 0; turns < 100000; ++turns) {
        const bool more = piece < parts_of.size();
        const bool first = part_in_piece == 0;
        std::vector<int> choices;
        if (more && progress.HasRoom(first)) choices.push_back(0);
        // As a thread that has just ended a job asks, or one just woken.
        const Job* after = ended && random() % 2 == 0 ? &*ended : nullptr;
        // Asked afresh each turn and begun only if chosen below, so other events can come between
        // two answers.
        const auto next = running.size() < threads ? progress.Next(after) : std::nullopt;
        if (next) choices.push_back(1);
        if (!running.empty()) choices.push_back(2);
        // A small piece goes whole through every stage while the pipe is empty.
        if (more && first && parts_of[piece] == 1 && progress.Idle() && running.empty())
            choices.push_back(3);
        // Nothing can be pushed, begun or ended: either all is done, or the rules have locked up.
        // The three checks tell which.
        if (choices.empty()) {
            EXPECT_FALSE(more) << "stuck with pieces still to push";
            EXPECT_TRUE(progress.Idle()) << "stuck with jobs still to run";
            EXPECT_EQ(record.settled(), parts_of.size());
            return;
        }
        switch (choices[random() % choices.size()]) {
            case 0: {
                // Each check comes before the record and progress change, as it judges the state
                // the decision was made in.
                record.CheckPush(part++);
                const bool last = ++part_in_piece == parts_of[piece];
                progress.Pushed(first, last);
                if (last) {
                    part_in_piece = 0;
                    ++piece;
                }
                break;
            }
            case 1:
                // Must precede Begin, which enters the job in running_ and would make it look like
                // a second run of its own stage.
                record.CheckBegin(*next);
                record.Begin(*next);
                progress.Begin(*next);
                running.push_back(*next);
                break;
            case 3:
                record.CheckPush(part);
                record.PassAlone(part++, parts_of[piece]);
                progress.PassedAlone();
                ++piece;
                break;
            default: {
                const std::size_t i = random() % running.size();
                record.End(running[i]);
                progress.End(running[i]);
                // Copied before the erase, so that the pointer handed to Next on a later turn does
                // not refer into the changing vector.
                ended = running[i];
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // After one broken rule the record no longer matches, and further turns would only add
        // failures that follow from it.
        if (::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << "never finished";
}

TEST(ProgressTest, EveryJobBeginsOnlyOnceWhatItNeedsIsDone) {
    const Shape shapes[] = {
        {1, 1, 1, 1}, {1, 2, 3, 2}, {1, 3, 6, 3}, {1, 3, 2, 1},
        {3, 2, 4, 2}, {3, 3, 6, 3}, {3, 3, 3, 2},
    };
    for (const Shape& shape : shapes) {
        for (const std::size_t threads : {1u, 2u, 4u, 9u}) {
            for (unsigned seed = 0; seed < 20; ++seed) {
                // RunAtRandom seeds its own generator, so for one shape and seed the pieces are
                // cut alike at every thread count.
                std::mt19937 random(seed);
                // 1 to 12 pieces; at a part depth of 6, each then gets 1 to 8 parts.
                std::vector<std::size_t> parts_of(1 + random() % 12);
                // Up to more parts to a piece than the pipe holds at once.
                for (std::size_t& parts : parts_of) parts = 1 + random() % (shape.part_depth + 2);
                SCOPED_TRACE(std::to_string(shape.readings) + " readings, " +
                             std::to_string(shape.stages) + " stages, depth " +
                             std::to_string(shape.part_depth) + "/" +
                             std::to_string(shape.piece_depth) + ", " + std::to_string(threads) +
                             " threads, seed " + std::to_string(seed));
                RunAtRandom(shape, parts_of, threads, seed);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

}  // namespace
