/*
 * Walks the blocks of a tape image once, front to back, and sorts what plays between pauses into
 * numbered records and parts. Reader turns the bytes at an offset into a Block, whose size carries
 * the loop to the next one. The first playing block after a pause opens an item as a part, and the
 * item's first data block may turn it into a record. Numbers are given last, once each item's kind
 * is settled.
 */
#include "voc2tzx/check/ItemsOf.h"

#include <cmath>
#include <string>

#include "voc2tzx/check/ImagePlayer.h"

namespace voc2tzx::check {
namespace {

constexpr std::size_t kHeaderBytes = 10;
// A record's leader pulse within this share of its one, its zero of half a one.
constexpr double kLeaderOff = 0.05;
constexpr double kZeroOff = 0.10;

// What a block's kind does not set stays 0, and the tests on tone, bytes, data and one rely on
// that.
struct Block {
    std::uint8_t id = 0;
    std::size_t size = 0;             // with its id
    std::size_t data = 0, bytes = 0;  // where its data bytes lie, and how many
    std::size_t tone = 0;             // pulses of its leader
    std::size_t pilot = 0;            // and their length
    std::size_t zero = 0, one = 0;    // a data bit's pulses
    double pause_ms = 0;              // after it
};

// Keeps a reference, so the image must outlive it. Blocks are to be read in order, since blocks_
// counts the calls that succeed and names the failing block from 1.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& image) : image_(image) {}
    // Little-endian, read from the top byte down: 0x2C 0x01 gives 0x012C, which is 300.
    std::size_t U(std::size_t at, int bytes) const {
        Need(at + static_cast<std::size_t>(bytes));
        std::size_t v = 0;
        for (int k = bytes - 1; k >= 0; --k)
            v = (v << 8) | image_[at + static_cast<std::size_t>(k)];
        return v;
    }
    void Need(std::size_t end) const {
        if (end > image_.size())
            throw ImageError("block " + std::to_string(blocks_ + 1) +
                             " runs past the end of the image");
    }
    // Reads the id unchecked, so `at` must lie inside the image.
    Block At(std::size_t at) {
        Block b;
        b.id = image_[at];
        const std::size_t p = at + 1;
        switch (b.id) {
            case 0x10:
                b.pause_ms = static_cast<double>(U(p, 2));
                b.bytes = U(p + 2, 2);
                b.data = p + 4;
                b.tone = 8063;
                break;
            case 0x11:
                b.pilot = U(p, 2);
                b.zero = U(p + 6, 2);
                b.one = U(p + 8, 2);
                b.tone = U(p + 10, 2);
                b.pause_ms = static_cast<double>(U(p + 13, 2));
                b.bytes = U(p + 15, 3);
                b.data = p + 18;
                break;
            case 0x12:
                b.pilot = U(p, 2);
                b.tone = U(p + 2, 2);
                b.size = 5;
                break;
            case 0x13:
                b.size = 2 + 2 * U(p, 1);
                break;
            case 0x14:
                b.zero = U(p, 2);
                b.one = U(p + 2, 2);
                b.pause_ms = static_cast<double>(U(p + 5, 2));
                b.bytes = U(p + 7, 3);
                b.data = p + 10;
                break;
            case 0x19:
                b.pause_ms = static_cast<double>(U(p + 4, 2));
                b.size = 5 + U(p, 4);
                break;
            case 0x20:
                b.pause_ms = static_cast<double>(U(p, 2));
                b.size = 3;
                break;
            case 0x21:
            case 0x30:
                b.size = 2 + U(p, 1);
                break;
            case 0x22:
                b.size = 1;
                break;
            case 0x32:
                b.size = 3 + U(p, 2);
                break;
            case 0x35:
                b.size = 21 + U(p + 16, 4);
                break;
            case 0x5A:
                b.size = 10;
                break;
            default:
                throw ImageError("block " + std::to_string(blocks_ + 1) +
                                 " is of a kind the check cannot play");
        }
        // Data kinds leave size to be worked out here: a 0x11 block with 100 data bytes has its
        // data at `at` + 19, so its size is 119.
        if (b.data > 0) b.size = b.data - at + b.bytes;
        // Checks the whole block, so the caller can read its data bytes without a check of its
        // own.
        Need(at + b.size);
        ++blocks_;
        return b;
    }

  private:
    const std::vector<std::uint8_t>& image_;
    std::uint32_t blocks_ = 0;
};

// A firmware record's data: its sync byte, its leader as long as a one,
// a zero half a one.
bool FirmwareRecord(const std::uint8_t* bytes, std::size_t count, std::size_t pilot, const Block& data) {
    // The count is tested before the first byte is read. A 0x10 block carries no timings here, so
    // its one is 0 and it stays a part.
    if (count == 0 || (bytes[0] != 0x2C && bytes[0] != 0x16) || data.one == 0) return false;
    const double one = static_cast<double>(data.one);
    // With a one of 1000, the leader may be 950 to 1050 and the zero 450 to 550.
    return std::fabs(static_cast<double>(pilot) - one) <= kLeaderOff * one &&
           std::fabs(2.0 * static_cast<double>(data.zero) - one) <= kZeroOff * one;
}

}  // namespace

std::vector<ImageItem> ItemsOf(const std::vector<std::uint8_t>& image) {
    std::vector<ImageItem> items;
    if (image.size() < kHeaderBytes) return items;
    Reader reader(image);
    bool after_pause = true, data_seen = false;
    std::size_t pilot = 0;  // the leader's pulse of the item
    int records = 0, parts = 0;
    std::uint32_t index = 0;
    for (std::size_t at = kHeaderBytes; at < image.size(); ++index) {
        const Block b = reader.At(at);
        // A 0x13 block sets neither tone nor bytes, so its id has to be tested.
        const bool plays = b.tone > 0 || b.id == 0x13 || b.bytes > 0 || b.id == 0x19;
        if (plays && after_pause) {
            items.push_back({ImageItem::Kind::part, 0, -1, index});
            data_seen = false;
            pilot = b.pilot;
        }
        if (!items.empty() && b.bytes > 0 && !data_seen) {
            data_seen = true;
            // The leader comes from the item's first block and the bit timings from this one, so a
            // 0x12 tone followed by 0x14 data can still make a record.
            if (FirmwareRecord(image.data() + b.data, b.bytes, pilot, b))
                items.back().kind = ImageItem::Kind::record;
        }
        if (plays) after_pause = false;
        // Comes after the reset above, because one block can both play and end the item with its
        // own pause.
        if (b.pause_ms >= kRunPauseMs) after_pause = true;
        at += b.size;
    }
    // Records and parts count separately from 1: record, part, record become 1, 1, 2.
    for (ImageItem& item : items)
        item.number = item.kind == ImageItem::Kind::record ? ++records : ++parts;
    return items;
}

}  // namespace voc2tzx::check
