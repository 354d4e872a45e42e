#include "voc2tzx/input/CswReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/PieceBuffers.h"
#include "voc2tzx/memory/ReadyVector.h"

namespace voc2tzx {
namespace {

constexpr char kSignature[] = "Compressed Square Wave\x1A";
constexpr std::size_t kSignatureSize = 23;
constexpr std::size_t kStreamBytes = 64 * 1024;  // RLE bytes unpacked or read at a time
constexpr unsigned kRle = 1;
constexpr unsigned kZRle = 2;

struct CswHeader {
    unsigned major = 0, minor = 0;
    std::uint32_t rate = 0;
    std::optional<std::uint32_t> pulses;  // 2.0 says how many
    unsigned compression = kRle;
    bool starts_high = false;
};

CswHeader ReadHeader(BinaryFile& file) {
    const std::string& name = file.name();
    file.Skip(kSignatureSize, "the CSW header");
    CswHeader h;
    h.major = file.TakeU8("the CSW header");
    h.minor = file.TakeU8("the CSW header");
    if (h.major == 1) {
        h.rate = file.TakeU16("the CSW header");
        h.compression = file.TakeU8("the CSW header");
        h.starts_high = (file.TakeU8("the CSW header") & 1) != 0;
        file.Seek(0x20);
    } else if (h.major == 2) {
        h.rate = file.TakeU32("the CSW header");
        h.pulses = file.TakeU32("the CSW header");
        h.compression = file.TakeU8("the CSW header");
        h.starts_high = (file.TakeU8("the CSW header") & 1) != 0;
        const unsigned extension = file.TakeU8("the CSW header");
        file.Skip(16 + extension, "the CSW header");
    } else {
        throw InputError("'" + name + "' is a CSW file of version " + std::to_string(h.major) +
                         "." + std::to_string(h.minor) +
                         ", which is not read; versions 1.01 and 2.0 are.");
    }
    if (h.rate == 0) throw InputError("'" + name + "' is a CSW file with a sample rate of 0 Hz.");
    if (h.compression != kRle && !(h.major == 2 && h.compression == kZRle)) {
        throw InputError("'" + name + "' is a CSW file with unknown compression " +
                         std::to_string(h.compression) +
                         "; RLE (1) and Z-RLE (2, version 2.0) are read.");
    }
    return h;
}

// The RLE bytes as stored, or unpacked from Z-RLE as they are wanted.
class RleBytes {
  public:
    RleBytes(BinaryFile& file, bool packed) : file_(file), packed_(packed) {
        if (packed_ && inflateInit(&zlib_) != Z_OK)
            throw InputError("Out of memory for unpacking '" + file.name() + "'.");
    }
    ~RleBytes() {
        if (packed_) inflateEnd(&zlib_);
    }
    RleBytes(const RleBytes&) = delete;
    RleBytes& operator=(const RleBytes&) = delete;

    // Up to `count` bytes into `out`; 0 at the end.
    std::size_t Take(std::uint8_t* out, std::size_t count) {
        if (!packed_) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_.left()));
            file_.Take(out, n, "the pulses");
            return n;
        }
        zlib_.next_out = out;
        zlib_.avail_out = static_cast<uInt>(count);
        while (zlib_.avail_out == count && !ended_) {
            if (zlib_.avail_in == 0) {
                in_.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBytes, file_.left())));
                if (in_.empty()) throw InputError(Cut());
                file_.Take(in_.data(), in_.size(), "the pulses");
                zlib_.next_in = in_.data();
                zlib_.avail_in = static_cast<uInt>(in_.size());
            }
            const int result = inflate(&zlib_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                throw InputError(
                    "'" + file_.name() + "' is damaged: its Z-RLE pulses cannot be unpacked (" +
                    std::string(zlib_.msg ? zlib_.msg : "zlib error " + std::to_string(result)) +
                    ") after " + std::to_string(zlib_.total_out) + " bytes.");
            }
        }
        return count - zlib_.avail_out;
    }

  private:
    std::string Cut() const {
        return "'" + file_.name() + "' is cut short: its Z-RLE pulses end after " +
               std::to_string(zlib_.total_out) +
               " bytes, before the end of their compressed stream.";
    }

    BinaryFile& file_;
    bool packed_;
    z_stream zlib_{};
    bool ended_ = false;
    std::vector<std::uint8_t> in_;
};

class CswSource : public SampleSource {
  public:
    CswSource(std::unique_ptr<BinaryFile> file, const CswHeader& header)
        : file_(std::move(file)),
          header_(header),
          rle_(*file_, header.compression == kZRle),
          high_(header.starts_high) {}

    std::string Description() const override {
        return "CSW " + std::to_string(header_.major) + "." + (header_.major == 1 ? "01" : "0") +
               ", " + std::to_string(header_.rate) + " Hz, " +
               (header_.compression == kZRle ? "Z-RLE" : "RLE") + " pulses";
    }

    std::shared_ptr<const PieceBytes> LastPieceBuffer() const override { return buffers_.Last(); }

    bool NextPiece(PcmPiece& piece) override {
        if (damage_) throw InputError(*damage_);
        PieceBytes& buffer = buffers_.Next();
        ReserveReady(buffer, kMostPieceBytes);
        buffer.resize(kMostPieceBytes);
        std::size_t filled = 0;
        try {
            while (filled < buffer.size() && (left_ > 0 || NextPulse())) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(left_, buffer.size() - filled));
                std::memset(buffer.data() + filled, level_, n);
                filled += n;
                left_ -= n;
            }
        } catch (const InputError& error) {
            // The samples before the damage are given first.
            if (filled == 0) throw;
            damage_ = error.what();
        }
        buffer.resize(filled);
        piece = {buffer.data(), filled, PcmFormat{8, 1}, static_cast<double>(header_.rate)};
        return filled > 0;
    }

  private:
    // The next pulse into left_ and level_; false at the end of the pulses.
    bool NextPulse() {
        if (header_.pulses && pulses_ == *header_.pulses) return false;
        std::uint8_t b = 0;
        if (!TakeRle(&b, 1)) {
            if (header_.pulses) {
                throw InputError("'" + file_->name() + "' is cut short: it should hold " +
                                 std::to_string(*header_.pulses) + " pulses, it has " +
                                 std::to_string(pulses_) + ".");
            }
            return false;
        }
        std::uint32_t length = b;
        if (b == 0) {
            std::uint8_t l[4];
            if (!TakeRle(l, 4)) {
                throw InputError("'" + file_->name() + "' is cut short in the length of pulse " +
                                 std::to_string(pulses_ + 1) + ".");
            }
            length = l[0] | (l[1] << 8) | (static_cast<std::uint32_t>(l[2]) << 16) |
                     (static_cast<std::uint32_t>(l[3]) << 24);
        }
        level_ = high_ ? kCswHigh : kCswLow;
        high_ = !high_;
        left_ = length;
        ++pulses_;
        return true;
    }

    // All `count` bytes, or false when the RLE bytes end first.
    bool TakeRle(std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at_ == stream_.size()) {
                stream_.resize(kStreamBytes);
                stream_.resize(rle_.Take(stream_.data(), stream_.size()));
                at_ = 0;
                if (stream_.empty()) return false;
            }
            const std::size_t n = std::min(count, stream_.size() - at_);
            std::memcpy(out, stream_.data() + at_, n);
            at_ += n;
            out += n;
            count -= n;
        }
        return true;
    }

    std::unique_ptr<BinaryFile> file_;
    CswHeader header_;
    RleBytes rle_;
    std::vector<std::uint8_t> stream_;
    std::size_t at_ = 0;
    bool high_;
    std::uint8_t level_ = kCswLow;
    std::uint64_t left_ = 0;  // samples of the current pulse still to give
    std::uint64_t pulses_ = 0;
    std::optional<std::string> damage_;  // said once the samples before it are given
    AlternatingBuffers buffers_;
};

}  // namespace

bool LooksLikeCsw(const std::uint8_t* start, std::size_t size) {
    return size >= kSignatureSize && std::memcmp(start, kSignature, kSignatureSize) == 0;
}

std::unique_ptr<SampleSource> OpenCsw(std::unique_ptr<BinaryFile> file) {
    const CswHeader header = ReadHeader(*file);
    return std::make_unique<CswSource>(std::move(file), header);
}

}  // namespace voc2tzx
