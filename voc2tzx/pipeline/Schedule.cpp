#include "voc2tzx/pipeline/Schedule.h"

#include <algorithm>

namespace voc2tzx {
namespace {

// The stages hand on parts of a piece, of this many bytes of recording:
// each part's levels, pulses and values (a few bytes a frame for each
// reading) are held until it is decoded, so the smaller the parts, the less
// the pipe holds; the larger, the less often a thread is handed one.
constexpr std::size_t kPartBytes = std::size_t{256} << 10;
// Parts of slack in the pipe beyond one per stage, so that a stage that is
// quick on a part runs on to the next while a slower one catches up.
// Mono's stages are quick on a part, so it takes more.
constexpr std::size_t kMonoSlack = 6;
constexpr std::size_t kStereoSlack = 3;
// Pieces in the pipe: the one being decoded, the next, and one more.
constexpr std::size_t kPieces = 3;
// A sleeping thread is woken for this many parts of a stage at a time:
// on a busy machine each waking may cost the thread its core.
constexpr std::size_t kBatch = 3;
// Stereo's nine stages keep this many threads busy: more only sleep and
// wake more often, for the same work.
constexpr unsigned kMostThreads = 5;
// Finding the kept parts costs a tape of custom loaders' blocks more than
// its decoding: a thread for every two cores takes it off the decoding,
// three at most (on six cores or more they scan edges too). They sleep
// where the tape has no such blocks, so even beside the stages' threads on
// two cores they cost a firmware tape next to nothing.
constexpr unsigned kKeepThreads = 3;
// The edges bound a mono conversion on many cores: from this many on, the
// helpers also scan shares of each part's. On fewer, the cores are busy
// already, and a firmware tape took longer so.
constexpr unsigned kLeastCoresToShareEdges = 6;
// So many shares of a part's edges, each scanned from a few blocks before
// it; a piece of fewer blocks goes in one.
constexpr std::size_t kEdgeShares = 4;
constexpr std::size_t kLeastSharedBlocks = 1024;

}  // namespace

Schedule ScheduleFor(unsigned cores, std::size_t readings) {
    if (cores <= 1) return {};
    const auto per_stage = static_cast<unsigned>(readings);
    // Mono splits into as many stages as there are cores; stereo has work
    // for three threads already, and splits into all three once its cores
    // outnumber its readings.
    const unsigned stages = readings == 1 ? std::min(cores, 3u) : (cores > per_stage ? 3u : 2u);
    Schedule s;
    s.stages = stages;
    const bool mono = readings == 1;
    s.part_bytes = kPartBytes;
    s.part_depth = stages + (mono ? kMonoSlack : kStereoSlack);
    s.piece_depth = kPieces;
    s.batch = kBatch;
    s.threads = std::min({cores, stages * per_stage, kMostThreads});
    s.keep_threads = std::min(kKeepThreads, cores / 2);
    if (mono && s.keep_threads > 0 && cores >= kLeastCoresToShareEdges) {
        s.edge_shares = kEdgeShares;
        s.least_shared_blocks = kLeastSharedBlocks;
    }
    return s;
}

}  // namespace voc2tzx
