#include "voc2tzx/input/ReadAheadSource.h"

#include <utility>

namespace voc2tzx {

ReadAheadSource::ReadAheadSource(std::unique_ptr<SampleSource> source, PcmPiece& first,
                                 std::size_t least_frames)
    : source_(std::move(source)), description_(source_->Description()), least_frames_(least_frames) {
    held_[1] = HeldBuffer(first, source_->LastPieceBuffer());
    ReadNext(first);
}

ReadAheadSource::~ReadAheadSource() { Settle(); }

void ReadAheadSource::Read() {
    next_buffer_.reset();
    more_ = source_->NextPiece(next_);
    if (more_) next_buffer_ = HeldBuffer(next_, source_->LastPieceBuffer());
}

void ReadAheadSource::ReadNext(const PcmPiece& last) {
    if (last.frames < least_frames_) {
        read_here_ = true;
        return;
    }
    reading_ = true;
    reader_.Post([this] { Read(); });
}

bool ReadAheadSource::NextPiece(PcmPiece& piece) {
    if (read_here_) {
        read_here_ = false;
        Read();  // throws what the source throws
    } else {
        if (!reading_) return false;
        reading_ = false;
        reader_.Wait();  // throws what the source threw
    }
    if (!more_) return false;
    piece = next_;
    // The piece before the last is the caller's no longer.
    held_[0] = std::move(held_[1]);
    held_[1] = std::move(next_buffer_);
    ReadNext(piece);
    return true;
}

void ReadAheadSource::Settle() {
    if (!reading_) return;
    reading_ = false;
    try {
        reader_.Wait();
    } catch (...) {
        // Thrown again by nobody: the reading was not asked for.
    }
}

std::string ReadAheadSource::Description() const { return description_; }

std::vector<std::string> ReadAheadSource::TakeNotes() {
    Settle();
    return source_->TakeNotes();
}

}  // namespace voc2tzx
