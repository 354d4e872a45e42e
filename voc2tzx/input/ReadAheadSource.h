#pragma once
// A recording read a piece ahead on a thread of its own, so that the
// system's copy of the file's bytes costs the converter's threads nothing.
// Every piece handed out stays in a buffer held here until the second call
// after it, as any source promises; a piece whose source cannot spare its
// buffer is copied to one that can be held. The source's damage is thrown
// by the call that would have met it. After a piece of fewer than
// `least_frames` the next is read when it is asked for: waking the thread
// would cost more than the reading.

#include <memory>
#include <string>
#include <vector>

#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/Worker.h"

namespace voc2tzx {

class ReadAheadSource : public SampleSource {
public:
    // `first` is the piece `source` gave last; it is moved to a held buffer
    // where the source has none for it.
    ReadAheadSource(std::unique_ptr<SampleSource> source, PcmPiece& first, std::size_t least_frames);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    bool NextPiece(PcmPiece& piece) override;
    std::string Description() const override;
    std::vector<std::string> TakeNotes() override;
    std::shared_ptr<const PieceBytes> LastPieceBuffer() const override { return held_[1]; }

private:
    // The next piece read on the thread, or, after a piece as small as
    // `last`, once it is asked for.
    void ReadNext(const PcmPiece& last);
    void Read();
    // Until the source is idle; what it threw then is dropped, as nobody
    // asked for the piece it was reading.
    void Settle();

    std::unique_ptr<SampleSource> source_;
    std::string description_;  // as the source gave it after the first piece
    // The pieces handed out last but one and last.
    std::shared_ptr<const PieceBytes> held_[2];
    // Written by the reading thread, read once it is done.
    bool more_ = false;
    PcmPiece next_;
    std::shared_ptr<const PieceBytes> next_buffer_;
    std::size_t least_frames_;
    bool reading_ = false;  // a read was posted and not yet waited for
    bool read_here_ = false;  // the next piece is read when it is asked for
    Worker reader_{true};   // last: it stops before the rest goes
};

}  // namespace voc2tzx
