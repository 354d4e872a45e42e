#pragma once
// The buffers of the pieces in the pipe, as the stages' threads and the
// sample window hold them. One let go of on any thread is kept until the
// caller, which reads the recording into such buffers, lets go of it: the
// reader's list of free buffers is touched on the reader's thread alone,
// and whatever read a buffer elsewhere has read it before it is written
// again.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
    struct Shelf {
        std::mutex mutex;
        // Room for every buffer still held elsewhere, kept ready, so that
        // letting go needs no allocation.
        std::vector<SampleWindow::Buffer> let_go;
        std::size_t held = 0;  // handed out and not yet let go of
        bool open = true;
    };
    // What is handed out: the buffer, put on the shelf when the last
    // holder lets go. One allocation, the holder and its count together.
    struct Holder {
        Holder(std::shared_ptr<Shelf> on, SampleWindow::Buffer held)
            : shelf(std::move(on)), buffer(std::move(held)) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder();
        std::shared_ptr<Shelf> shelf;
        SampleWindow::Buffer buffer;
    };

    std::vector<SampleWindow::Buffer> letting_go_;  // the caller's, swapped with the shelf's
    std::shared_ptr<Shelf> shelf_;
};

}  // namespace voc2tzx
