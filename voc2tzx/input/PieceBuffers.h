#pragma once
// The buffers a source reads its pieces into. A buffer goes back to be
// read into again only once nobody holds it, so whoever keeps a piece
// longer than the source does (the window of recent frames) holds its
// buffer instead of copying the bytes, and they are never written over.
// A buffer is given back on the thread that reads the source: whoever
// holds one on another thread hands it back there to be let go of.

#include <cstdint>
#include <memory>
#include <vector>

#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class PieceBuffers {
public:
    using Bytes = PieceBytes;
    using Buffer = std::shared_ptr<Bytes>;

    // A buffer nobody else holds, as it was last left (its room kept, so
    // that its pages are not made ready again): the latest made of those,
    // or a new one.
    Buffer Take();

private:
    // Every buffer made, each with its count of holders, so that taking one
    // again costs no allocation. Holders let go of them on this thread
    // alone, so a count of one is nobody else's.
    std::vector<Buffer> buffers_;
};

// Two buffers read into in turn, so that the last piece stays as it was
// while the next is read.
class AlternatingBuffers {
public:
    // The buffer to read the next piece into, the one before the last let go.
    PieceBytes& Next();
    // The buffer of the last piece.
    std::shared_ptr<const PieceBytes> Last() const { return buffers_[next_ ^ 1]; }

private:
    PieceBuffers pool_;
    PieceBuffers::Buffer buffers_[2];
    std::size_t next_ = 0;
};

}  // namespace voc2tzx
