/*
 * Answers for where a tape item lies, its pause and its record, whichever kind it is: kinds that
 * hold a record answer from it, a kept part from its own fields.
 */
#include "voc2tzx/decode/StreamItem.h"

#include <utility>

namespace voc2tzx {
namespace {

// Serves the const and the mutable lookup alike, `Held` carrying the constness; a kind without a
// `record` member, here PartItem, gives null.
template <class Held, class Item>
Held* RecordIn(Item& item) {
    return std::visit(
        [](auto& i) -> Held* {
            if constexpr (requires { i.record; }) {
                return &i.record;
            } else {
                return nullptr;
            }
        },
        item);
}

}  // namespace

// `firmware` is read from the member, as `read` is already moved from; so `record` must stay
// declared before it.
FirmwareItem::FirmwareItem(Record&& read, std::optional<std::size_t> promised)
    : record(std::move(read)), firmware(FirmwareOf(record, promised)), promise(promised) {}

void FirmwareItem::Reread(std::optional<std::size_t> against) {
    firmware = FirmwareOf(record, against);
    promise = against;
}

const Record* RecordOf(const StreamItem& item) { return RecordIn<const Record>(item); }

Record* RecordOf(StreamItem& item) { return RecordIn<Record>(item); }

double StartOf(const StreamItem& item) {
    if (const Record* r = RecordOf(item)) return r->start;
    return std::get<PartItem>(item).part.start;
}

double EndOf(const StreamItem& item) {
    if (const Record* r = RecordOf(item)) return r->end;
    return std::get<PartItem>(item).part.end;
}

double PauseOf(const StreamItem& item) {
    if (const Record* r = RecordOf(item)) return r->pause_ms;
    return std::get<PartItem>(item).part.pause_ms;
}

double& PauseOf(StreamItem& item) {
    if (Record* r = RecordOf(item)) return r->pause_ms;
    return std::get<PartItem>(item).part.pause_ms;
}

}  // namespace voc2tzx
