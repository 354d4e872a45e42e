#pragma once
// What the image holds where: each record and kept part as it was written,
// by its first block, and where it lies in the recording, so that the
// check names the place of what differs.

#include <cstdint>
#include <string>
#include <vector>

namespace voc2tzx {

struct ImageItem {
    enum class Kind { record, part };
    Kind kind = Kind::record;
    int number = 0;           // from 1, as the report counts them
    double start = 0;         // seconds in the recording, its first pulse
    std::uint32_t block = 0;  // its first block in the image, from 0
};

inline std::string ItemName(const ImageItem& item) {
    return (item.kind == ImageItem::Kind::record ? "record " : "kept part ") + std::to_string(item.number);
}

}  // namespace voc2tzx
