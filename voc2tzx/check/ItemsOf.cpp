#include "voc2tzx/check/ItemsOf.h"

#include <string>

#include "voc2tzx/check/ImagePlayer.h"

namespace voc2tzx::check {
namespace {

constexpr std::size_t kHeaderBytes = 10;
constexpr std::size_t kSegment = 256;

struct Block {
    std::uint8_t id = 0;
    std::size_t size = 0;             // with its id
    std::size_t data = 0, bytes = 0;  // where its data bytes lie, and how many
    std::size_t tone = 0;             // pulses of its leader
    double pause_ms = 0;              // after it
};

class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& image) : image_(image) {}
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
                b.tone = U(p + 10, 2);
                b.pause_ms = static_cast<double>(U(p + 13, 2));
                b.bytes = U(p + 15, 3);
                b.data = p + 18;
                break;
            case 0x12:
                b.tone = U(p + 2, 2);
                b.size = 5;
                break;
            case 0x13:
                b.size = 2 + 2 * U(p, 1);
                break;
            case 0x14:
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
        if (b.data > 0) b.size = b.data - at + b.bytes;
        Need(at + b.size);
        ++blocks_;
        return b;
    }

  private:
    const std::vector<std::uint8_t>& image_;
    std::uint32_t blocks_ = 0;
};

std::uint16_t Crc(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

// A firmware record's data: its sync byte, then a first segment whose CRC is good.
bool FirmwareData(const std::uint8_t* bytes, std::size_t count) {
    if (count < 1 + kSegment + 2 || (bytes[0] != 0x2C && bytes[0] != 0x16)) return false;
    const std::uint16_t crc = Crc(bytes + 1, kSegment);
    return bytes[1 + kSegment] == (crc >> 8) && bytes[2 + kSegment] == (crc & 0xFF);
}

}  // namespace

std::vector<ImageItem> ItemsOf(const std::vector<std::uint8_t>& image) {
    std::vector<ImageItem> items;
    if (image.size() < kHeaderBytes) return items;
    Reader reader(image);
    bool after_pause = true, data_seen = false;
    int records = 0, parts = 0;
    std::uint32_t index = 0;
    for (std::size_t at = kHeaderBytes; at < image.size(); ++index) {
        const Block b = reader.At(at);
        const bool plays = b.tone > 0 || b.id == 0x13 || b.bytes > 0 || b.id == 0x19;
        if (plays && after_pause) {
            items.push_back({ImageItem::Kind::part, 0, -1, index});
            data_seen = false;
        }
        if (!items.empty() && b.bytes > 0 && !data_seen) {
            data_seen = true;
            if (FirmwareData(image.data() + b.data, b.bytes))
                items.back().kind = ImageItem::Kind::record;
        }
        if (plays) after_pause = false;
        if (b.pause_ms >= kRunPauseMs) after_pause = true;
        at += b.size;
    }
    for (ImageItem& item : items)
        item.number = item.kind == ImageItem::Kind::record ? ++records : ++parts;
    return items;
}

}  // namespace voc2tzx::check
