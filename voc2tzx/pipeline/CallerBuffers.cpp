#include "voc2tzx/pipeline/CallerBuffers.h"

#include <utility>

namespace voc2tzx {

CallerBuffers::~CallerBuffers() {
    std::unique_ptr<Node> list;
    {
        const std::lock_guard lock(shelf_->mutex);
        shelf_->open = false;
        list = std::move(shelf_->let_go);
    }
    Free(std::move(list));
}

SampleWindow::Buffer CallerBuffers::Hold(SampleWindow::Buffer buffer) {
    if (!buffer) return buffer;
    const PieceBytes* bytes = buffer.get();
    // Its place on the shelf made here, so that letting go needs no room.
    auto node = std::make_unique<Node>(Node{std::move(buffer), nullptr});
    return SampleWindow::Buffer(bytes, [shelf = shelf_, node = std::move(node)](const PieceBytes*) mutable {
        std::unique_lock lock(shelf->mutex);
        if (!shelf->open) {
            lock.unlock();
            node.reset();
            return;
        }
        node->next = std::move(shelf->let_go);
        shelf->let_go = std::move(node);
    });
}

void CallerBuffers::LetGo() {
    std::unique_ptr<Node> list;
    {
        const std::lock_guard lock(shelf_->mutex);
        list = std::move(shelf_->let_go);
    }
    Free(std::move(list));
}

// One after the other, not by a chain of destructors.
void CallerBuffers::Free(std::unique_ptr<Node> list) {
    while (list) list = std::move(list->next);
}

}  // namespace voc2tzx
