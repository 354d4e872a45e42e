#include "voc2tzx/SampleWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "voc2tzx/ReadyVector.h"
#include "voc2tzx/SampleSource.h"

namespace voc2tzx {
namespace {

// Memory stays small at high rates and many channels too.
constexpr double kMostFrames = 3 * 1024 * 1024;
constexpr std::size_t kMostBytes = 9 * 1024 * 1024;

}  // namespace

void SampleWindow::Append(const PcmPiece& piece, double at) {
    const std::size_t frame = piece.format.FrameBytes();
    if (frame == 0 || piece.frames == 0) return;
    if (piece.rate != rate_ || !(piece.format == format_)) {
        rate_ = piece.rate;
        format_ = piece.format;
        start_ = at;
        total_ = 0;
        // A record is read again once the piece after its end has come, so
        // the ring holds the seconds promised before the start of a piece.
        const double most_piece = static_cast<double>(kMostPieceBytes / frame);
        const double frames = std::clamp(std::ceil(seconds_ * rate_) + most_piece, 1.0, kMostFrames);
        capacity_ = std::max<std::size_t>(1, std::min(static_cast<std::size_t>(frames), kMostBytes / frame));
        ring_.clear();
    }
    const std::uint8_t* bytes = piece.bytes;
    std::size_t n = piece.frames;
    if (n >= capacity_) {
        // The piece alone fills the ring.
        bytes += (n - capacity_) * frame;
        total_ += static_cast<std::int64_t>(n - capacity_);
        n = capacity_;
        ring_.resize(capacity_ * frame);
    } else if (ring_.size() < capacity_ * frame) {
        // Until it is full the ring grows, frame i at slot i, so a short
        // recording takes little.
        const std::size_t grow = std::min(n, capacity_ - ring_.size() / frame);
        // By doubling, each time into pages made ready: a short recording
        // takes little, a long one few copies.
        ReserveReady(ring_, ring_.size() + grow * frame, capacity_ * frame);
        ring_.insert(ring_.end(), bytes, bytes + grow * frame);
        bytes += grow * frame;
        n -= grow;
        total_ += static_cast<std::int64_t>(grow);
    }
    while (n > 0) {
        const auto slot = static_cast<std::size_t>(total_ % static_cast<std::int64_t>(capacity_));
        const std::size_t run = std::min(n, capacity_ - slot);
        std::memcpy(ring_.data() + slot * frame, bytes, run * frame);
        bytes += run * frame;
        n -= run;
        total_ += static_cast<std::int64_t>(run);
    }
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
    std::vector<float> run;
    for (std::int64_t i = begin; i < end;) {
        const auto slot = static_cast<std::size_t>(i % size);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - i, size - static_cast<std::int64_t>(slot)));
        const std::uint8_t* bytes = ring_.data() + slot * frame;
        ReadingOf(bytes, count * frame, format_, reading, run);
        out.insert(out.end(), run.begin(), run.end());
        i += static_cast<std::int64_t>(count);
    }
    rate = rate_;
    first = start_ + static_cast<double>(begin) / rate_;
    return true;
}

}  // namespace voc2tzx
