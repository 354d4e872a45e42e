/*
 * Collects the type byte of each block in a tape file and judges by them whether castool renders
 * the tape right. ReadBlockTypes loads the whole file and moves a Cursor over it, while BodyLength
 * works out from a block's leading fields how far to skip, so no data is decoded. The walk stops
 * at the first block that is unknown or cut short. The ids before it stay in the list, so a caller
 * must look at `error` first.
 */
#include "tools/pulsecheck/TzxBlockTypes.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace pulsecheck {
namespace {

// Keeps a reference to the bytes, which must outlive it. Peek and Take check no bounds: Has or
// Done must first have shown that the bytes are there.
class Cursor {
  public:
    explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Done() const { return at_ >= bytes_.size(); }
    bool Has(std::size_t n) const { return at_ + n <= bytes_.size(); }
    // Reads a little-endian number of `size` bytes found `offset` bytes on.
    std::size_t Peek(std::size_t offset, int size) const {
        std::size_t value = 0;
        // Goes from the last byte down, as the highest comes last: 34 12 gives 0x12, then 0x1234.
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | bytes_[at_ + offset + static_cast<std::size_t>(i)];
        return value;
    }
    int Take() { return bytes_[at_++]; }
    void Skip(std::size_t n) { at_ += n; }
    std::size_t at() const { return at_; }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// The length of a block's body, from its fixed part; 0 when the type is unknown.
std::size_t BodyLength(int id, const Cursor& c, bool& known) {
    known = true;
    // For a block of `head` bytes of fields and then data, whose length stands at `offset`: a 0x10
    // block with 13 00 there has 4 + 19 = 23 bytes. If the file ends inside the fields the result
    // is `head` alone, which the caller's Has then refuses.
    auto fixed = [&](std::size_t head, std::size_t offset, int size) -> std::size_t {
        return c.Has(head) ? head + c.Peek(offset, size) : head;
    };
    switch (id) {
        case 0x10:
            return fixed(4, 2, 2);
        case 0x11:
            return fixed(18, 15, 3);
        case 0x12:
            return 4;
        case 0x13:
            return c.Has(1) ? 1 + 2 * c.Peek(0, 1) : 1;
        case 0x14:
            return fixed(10, 7, 3);
        case 0x15:
            return fixed(8, 5, 3);
        case 0x18:
        case 0x19:
            return fixed(4, 0, 4);
        case 0x20:
        case 0x23:
        case 0x24:
            return 2;
        case 0x21:
        case 0x30:
            return fixed(1, 0, 1);
        case 0x22:
        case 0x25:
        case 0x27:
            return 0;
        case 0x26:
            return c.Has(2) ? 2 + 2 * c.Peek(0, 2) : 2;
        case 0x28:
        case 0x32:
            return fixed(2, 0, 2);
        case 0x2A:
        case 0x2B:
            return fixed(4, 0, 4);
        case 0x31:
            return c.Has(2) ? 2 + c.Peek(1, 1) : 2;
        case 0x33:
            return c.Has(1) ? 1 + 3 * c.Peek(0, 1) : 1;
        case 0x35:
            return fixed(20, 16, 4);
        // 0x5A is the letter Z: where tapes were joined end to end, the next 10-byte file header
        // reads as a block with 9 bytes after its type.
        case 0x5A:
            return 9;
        default:
            known = false;
            return 0;
    }
}

}  // namespace

BlockTypes ReadBlockTypes(const std::string& file) {
    BlockTypes types;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        types.error = "could not be opened: check its name and that it can be read";
        return types;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    static const char kMagic[] = "ZXTape!\x1A";
    // The size is tested first, which keeps both the comparison and the skip of the 10-byte header
    // inside the bytes.
    if (bytes.size() < 10 || !std::equal(kMagic, kMagic + 8, bytes.begin())) {
        types.error =
            "is no TZX or CDT file (its first bytes are not \"ZXTape!\"): give a tape image";
        return types;
    }
    Cursor c(bytes);
    c.Skip(10);
    while (!c.Done()) {
        const std::size_t start = c.at();
        const int id = c.Take();
        bool known = false;
        const std::size_t length = BodyLength(id, c, known);
        if (!known) {
            types.error = "has a block of unknown type " + std::to_string(id) + " at byte " +
                          std::to_string(start) + ": give a whole TZX or CDT file";
            return types;
        }
        if (!c.Has(length)) {
            types.error = "ends inside its block at byte " + std::to_string(start) +
                          ": it was cut short; give a whole TZX or CDT file";
            return types;
        }
        c.Skip(length);
        types.ids.push_back(id);
    }
    return types;
}

bool CastoolPlays(const std::vector<int>& ids) {
    // Of the types BodyLength knows, this refuses 0x15, 0x18 and those from 0x23 to 0x2B. An empty
    // list passes.
    return std::all_of(ids.begin(), ids.end(), [](int id) {
        return (id >= 0x10 && id <= 0x14) || id == 0x19 || id == 0x20 || id == 0x21 || id == 0x22 ||
               id >= 0x30;
    });
}

}  // namespace pulsecheck
