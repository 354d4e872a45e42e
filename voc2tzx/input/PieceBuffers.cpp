#include "voc2tzx/input/PieceBuffers.h"

#include <utility>

namespace voc2tzx {

PieceBuffers::Buffer PieceBuffers::Take() {
    for (auto k = buffers_.size(); k-- > 0;) {
        if (buffers_[k].use_count() == 1) return buffers_[k];
    }
    buffers_.push_back(std::make_shared<Bytes>());
    return buffers_.back();
}

PieceBytes& AlternatingBuffers::Next() {
    // Let go first: where nobody else holds it, the same buffer comes back.
    PieceBuffers::Buffer& held = buffers_[next_];
    next_ ^= 1;
    held.reset();
    held = pool_.Take();
    return *held;
}

}  // namespace voc2tzx
