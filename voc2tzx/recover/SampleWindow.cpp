#include "voc2tzx/recover/SampleWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "voc2tzx/memory/ReadyVector.h"
#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {
namespace {

// Memory stays small at high rates and many channels too.
constexpr double kMostFrames = 3 * 1024 * 1024;
constexpr std::size_t kMostBytes = 9 * 1024 * 1024;
// A piece is kept in its own buffer only where it fills half of it at
// least, and is large: the buffers kept then take at most twice what is
// held, in few runs. Smaller pieces are copied together, into buffers of
// the window's own of up to this size.
constexpr std::size_t kLeastKeptBytes = kMostPieceBytes / 16;
constexpr std::size_t kCopyBytes = std::size_t{256} * 1024;

}  // namespace

void SampleWindow::Append(const PcmPiece& piece, double at, Buffer buffer) {
    const std::size_t frame = piece.format.FrameBytes();
    if (frame == 0 || piece.frames == 0) return;
    if (piece.rate != rate_ || !(piece.format == format_)) {
        rate_ = piece.rate;
        format_ = piece.format;
        start_ = at;
        total_ = 0;
        // A record is read again once the piece after its end has come, so
        // the window holds the seconds promised before the start of a piece.
        const double most_piece = static_cast<double>(kMostPieceBytes / frame);
        const double frames = std::clamp(std::ceil(seconds_ * rate_) + most_piece, 1.0, kMostFrames);
        capacity_ = std::max<std::size_t>(1, std::min(static_cast<std::size_t>(frames), kMostBytes / frame));
        runs_.clear();
        copies_.reset();
    }
    const std::size_t bytes = piece.Bytes();
    const std::less_equal<const std::uint8_t*> not_after;
    const bool in_buffer = buffer && not_after(buffer->data(), piece.bytes) &&
                           not_after(piece.bytes + bytes, buffer->data() + buffer->size());
    if (in_buffer && bytes >= kLeastKeptBytes && 2 * bytes >= buffer->capacity()) {
        runs_.push_back({total_, piece.frames, piece.bytes, std::move(buffer)});
        copies_.reset();
        total_ += static_cast<std::int64_t>(piece.frames);
    } else {
        // Only what can still be asked for.
        const std::size_t n = std::min(piece.frames, capacity_);
        total_ += static_cast<std::int64_t>(piece.frames - n);
        AppendCopy(piece.bytes + (piece.frames - n) * frame, n);
    }
    // The runs wholly before what is held are let go.
    const std::int64_t held_from = total_ - static_cast<std::int64_t>(capacity_);
    while (!runs_.empty() && runs_.front().first + static_cast<std::int64_t>(runs_.front().frames) <= held_from) {
        runs_.pop_front();
    }
}

void SampleWindow::AppendCopy(const std::uint8_t* bytes, std::size_t n) {
    const std::size_t frame = format_.FrameBytes();
    const std::size_t size = n * frame;
    if (!copies_ || copies_->capacity() - copies_->size() < size) {
        // A short recording takes little: the first buffer is the size of
        // its first piece, each after it up to as large as all before it.
        const std::size_t room = std::max(size, std::min(kCopyBytes, static_cast<std::size_t>(total_) * frame));
        copies_ = std::make_shared<PieceBytes>();
        ReserveReady(*copies_, room);
        runs_.push_back({total_, 0, copies_->data(), copies_});
    }
    // Within its room, so the run's bytes stay where they are.
    copies_->insert(copies_->end(), bytes, bytes + size);
    runs_.back().frames += n;
    total_ += static_cast<std::int64_t>(n);
}

bool SampleWindow::Copy(double from, double to, int reading, std::vector<float>& out, double& rate,
                        double& first) const {
    if (rate_ <= 0 || (from - start_) < 0) return false;
    const auto size = static_cast<std::int64_t>(capacity_);
    const auto begin = std::max<std::int64_t>(0, static_cast<std::int64_t>((from - start_) * rate_));
    const auto end = std::min<std::int64_t>(total_, static_cast<std::int64_t>((to - start_) * rate_) + 1);
    if (begin >= end || begin < total_ - size) return false;
    const std::size_t frame = format_.FrameBytes();
    out.clear();
    std::vector<float> part;
    for (const Run& run : runs_) {
        const std::int64_t run_end = run.first + static_cast<std::int64_t>(run.frames);
        if (run_end <= begin) continue;
        if (run.first >= end) break;
        const std::int64_t from_frame = std::max(begin, run.first);
        const auto count = static_cast<std::size_t>(std::min(end, run_end) - from_frame);
        ReadingOf(run.bytes + static_cast<std::size_t>(from_frame - run.first) * frame, count * frame, format_,
                  reading, part);
        out.insert(out.end(), part.begin(), part.end());
    }
    rate = rate_;
    first = start_ + static_cast<double>(begin) / rate_;
    return true;
}

}  // namespace voc2tzx
