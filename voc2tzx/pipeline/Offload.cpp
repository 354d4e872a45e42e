#include "voc2tzx/pipeline/Offload.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace voc2tzx {
namespace {

// What the caller and its helpers share. A helper that comes free only
// after every share was taken touches nothing but `next`: the work it
// would call may be gone by then.
struct Shares {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
    std::exception_ptr failure;
};

void TakeShares(Shares& shares) {
    while (true) {
        const std::size_t k = shares.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= shares.count) return;
        std::exception_ptr failure;
        try {
            (*shares.work)(k);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shares.mutex);
        if (failure && !shares.failure) shares.failure = failure;
        if (++shares.done == shares.count) shares.all_done.notify_all();
    }
}

}  // namespace

void ShareOut(Offload* helpers, std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    const std::size_t others = helpers == nullptr ? 0 : std::min(helpers->size(), count - 1);
    auto shares = std::make_shared<Shares>();
    shares->work = &work;
    shares->count = count;
    for (std::size_t h = 0; h < others; ++h) helpers->RunFirst([shares] { TakeShares(*shares); });
    TakeShares(*shares);
    std::unique_lock lock(shares->mutex);
    // Only shares already begun are left: they end.
    shares->all_done.wait(lock, [&] { return shares->done == shares->count; });
    if (shares->failure) std::rethrow_exception(shares->failure);
}

}  // namespace voc2tzx
