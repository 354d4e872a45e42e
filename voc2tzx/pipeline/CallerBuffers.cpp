#include "voc2tzx/pipeline/CallerBuffers.h"

#include <utility>

namespace voc2tzx {

CallerBuffers::~CallerBuffers() {
    std::vector<SampleWindow::Buffer> list;
    {
        const std::lock_guard lock(shelf_->mutex);
        shelf_->open = false;
        list.swap(shelf_->let_go);
    }
}

CallerBuffers::Holder::~Holder() {
    std::unique_lock lock(shelf->mutex);
    --shelf->held;
    if (!shelf->open) {
        lock.unlock();
        buffer.reset();
        return;
    }
    // Within the room made when it was handed out: no allocation.
    shelf->let_go.push_back(std::move(buffer));
}

SampleWindow::Buffer CallerBuffers::Hold(SampleWindow::Buffer buffer) {
    if (!buffer) return buffer;
    {
        const std::lock_guard lock(shelf_->mutex);
        ++shelf_->held;
        std::vector<SampleWindow::Buffer>& let_go = shelf_->let_go;
        if (let_go.capacity() < let_go.size() + shelf_->held) {
            let_go.reserve(2 * (let_go.size() + shelf_->held));
        }
    }
    const PieceBytes* bytes = buffer.get();
    auto holder = std::make_shared<const Holder>(shelf_, std::move(buffer));
    return SampleWindow::Buffer(std::move(holder), bytes);
}

void CallerBuffers::LetGo() {
    {
        const std::lock_guard lock(shelf_->mutex);
        if (shelf_->let_go.empty()) return;
        // The shelf takes the caller's room, emptied, in place of its own,
        // made as large as what is still held may need.
        letting_go_.swap(shelf_->let_go);
        if (shelf_->let_go.capacity() < shelf_->held) shelf_->let_go.reserve(2 * shelf_->held);
    }
    letting_go_.clear();
}

}  // namespace voc2tzx
