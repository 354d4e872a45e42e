#pragma once
// The buffers of the pieces in the pipe, as the stages' threads and the
// sample window hold them. One let go of on any thread is kept until the
// caller, which reads the recording into such buffers, lets go of it: the
// reader's list of free buffers is touched on the reader's thread alone,
// and whatever read a buffer elsewhere has read it before it is written
// again.

#include <memory>
#include <mutex>

#include "voc2tzx/recover/SampleWindow.h"

namespace voc2tzx {

class CallerBuffers {
  public:
    CallerBuffers() : shelf_(std::make_shared<Shelf>()) {}
    // On the caller, the other threads ended: what is let go from now on
    // is let go at once.
    ~CallerBuffers();
    CallerBuffers(const CallerBuffers&) = delete;
    CallerBuffers& operator=(const CallerBuffers&) = delete;

    // `buffer`, to be handed about in its place (none stays none).
    SampleWindow::Buffer Hold(SampleWindow::Buffer buffer);
    // On the caller: lets go of every buffer let go of elsewhere since.
    void LetGo();

  private:
    struct Node {
        SampleWindow::Buffer held;
        std::unique_ptr<Node> next;
    };
    struct Shelf {
        std::mutex mutex;
        std::unique_ptr<Node> let_go;
        bool open = true;
    };
    static void Free(std::unique_ptr<Node> list);

    std::shared_ptr<Shelf> shelf_;
};

}  // namespace voc2tzx
