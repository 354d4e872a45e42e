#include "voc2tzx/input/PieceBuffers.h"

#include <utility>

namespace voc2tzx {

void PieceBuffers::GiveBack::operator()(Bytes* bytes) const {
    std::unique_ptr<Bytes> owned(bytes);
    try {
        to->buffers.push_back(std::move(owned));
    } catch (...) {
        // No room to list it: the buffer is freed instead, and a new one
        // made when one is wanted.
    }
}

PieceBuffers::Buffer PieceBuffers::Take() {
    std::unique_ptr<Bytes> bytes;
    if (!free_->buffers.empty()) {
        bytes = std::move(free_->buffers.back());
        free_->buffers.pop_back();
    }
    if (!bytes) bytes = std::make_unique<Bytes>();
    return Buffer(std::unique_ptr<Bytes, GiveBack>(bytes.release(), GiveBack{free_}));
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
