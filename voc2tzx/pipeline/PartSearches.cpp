#include "voc2tzx/pipeline/PartSearches.h"

#include <chrono>
#include <utility>

namespace voc2tzx {
namespace {

// Searches not yet taken, and their pulses: past either, the keeper takes
// the oldest, so that what is held stays small.
constexpr std::size_t kMostWaitingSearches = 32;
constexpr std::size_t kMostWaitingPulses = std::size_t{1} << 20;

}  // namespace

std::size_t PartSearches::Begin(std::function<FoundParts()> search, std::size_t pulses) {
    auto s = std::make_shared<Search>();
    s->task = std::packaged_task<FoundParts()>(std::move(search));
    s->found = s->task.get_future();
    s->pulses = pulses;
    searches_.push_back(s);
    pulses_ += pulses;
    helpers_.Run([s] { s->RunOnce(); });
    return first_ + searches_.size() - 1;
}

bool PartSearches::Done(std::size_t search) const {
    if (search < first_) return true;
    const Search& s = *searches_[search - first_];
    return s.found.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Only the oldest is ever taken: the keeper hands out in order.
FoundParts PartSearches::Take([[maybe_unused]] std::size_t search) {
    std::shared_ptr<Search> s = std::move(searches_.front());
    searches_.pop_front();
    ++first_;
    pulses_ -= s->pulses;
    s->RunOnce();
    return s->found.get();
}

bool PartSearches::Crowded() const {
    return searches_.size() > kMostWaitingSearches || pulses_ > kMostWaitingPulses;
}

}  // namespace voc2tzx
