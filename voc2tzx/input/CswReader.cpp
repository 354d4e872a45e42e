/*
 * Turns a recording stored as pulse lengths into 8-bit mono samples, a piece at a time. OpenCsw
 * checks the header and hands the file to a source, whose NextPiece repeats one level for as many
 * samples as the current pulse lasts. NextPulse takes the lengths from a staging buffer, refilled
 * with bytes as stored or as inflated, and switches the level with each pulse. Where the data
 * breaks off or is damaged, the samples already made for a piece are given first and the error is
 * thrown on the next call.
 */
#include "voc2tzx/input/CswReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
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
// 22 characters of text and the 0x1A; the literal's closing zero is not part of the signature.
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

// The header's fields end at `bytes`: a file shorter was cut off in its header.
void NeedHeader(BinaryFile& file, std::uint64_t bytes) {
    if (file.size() < bytes) {
        throw InputError(EndsEarly(file.name(), "it is cut off inside its header."));
    }
}

CswHeader ReadHeader(BinaryFile& file) {
    const std::string& name = file.name();
    // Enough for a version 1 header; version 2 is checked again below, once the version is known.
    NeedHeader(file, 0x20);
    file.Skip(kSignatureSize, "the CSW header");
    CswHeader h;
    h.major = file.TakeU8("the CSW header");
    h.minor = file.TakeU8("the CSW header");
    if (h.major == 1) {
        h.rate = file.TakeU16("the CSW header");
        h.compression = file.TakeU8("the CSW header");
        h.starts_high = (file.TakeU8("the CSW header") & 1) != 0;
        // 29 bytes are read by now, so three are passed over to reach the pulses at 0x20.
        file.Seek(0x20);
    } else if (h.major == 2) {
        NeedHeader(file, 0x34);
        h.rate = file.TakeU32("the CSW header");
        h.pulses = file.TakeU32("the CSW header");
        h.compression = file.TakeU8("the CSW header");
        h.starts_high = (file.TakeU8("the CSW header") & 1) != 0;
        const unsigned extension = file.TakeU8("the CSW header");
        // The extension's length is a single byte, so this asks for at most 0x34 + 255 bytes.
        NeedHeader(file, 0x34 + extension);
        // 36 bytes are read by now; 16 more reach 0x34, and the pulses begin after the extension.
        file.Skip(16 + extension, "the CSW header");
    } else {
        throw InputError("The recording '" + name + "' is a CSW file of version " + std::to_string(h.major) + "." +
                         std::to_string(h.minor) + ", which VOC2TZX does not read (it reads 1.01 and 2.0).");
    }
    // SoundSoFar divides by the rate, so 0 must not get past here.
    if (h.rate == 0) {
        throw InputError("The recording '" + name + "' is damaged: its header gives a sample rate of 0 Hz.");
    }
    if (h.compression != kRle && !(h.major == 2 && h.compression == kZRle)) {
        throw InputError("The recording '" + name + "' is a CSW file packed by method " +
                         std::to_string(h.compression) +
                         ", which VOC2TZX does not read (it reads RLE and, in version 2.0, Z-RLE).");
    }
    return h;
}

// How the packed pulses failed: cut off before their end, or not to be unpacked.
struct PackedPulsesFail {
    bool damaged = false;
};

// The RLE bytes as stored, or unpacked from Z-RLE as they are wanted.
class RleBytes {
  public:
    RleBytes(BinaryFile& file, bool packed) : file_(file), packed_(packed) {
        // If this throws, the destructor does not run, so inflateEnd meets only a stream that was
        // set up.
        if (packed_ && inflateInit(&zlib_) != Z_OK)
            throw InputError("Out of memory for unpacking '" + file.name() + "'.");
    }
    ~RleBytes() {
        if (packed_) inflateEnd(&zlib_);
    }
    // A copy would share zlib's inner state and free it a second time.
    RleBytes(const RleBytes&) = delete;
    RleBytes& operator=(const RleBytes&) = delete;

    // Up to `count` bytes into `out`; 0 at the end.
    std::size_t Take(std::uint8_t* out, std::size_t count) {
        if (!packed_) {
            // At the end of the file this is 0, and taking 0 bytes is harmless.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_.left()));
            file_.Take(out, n, "the pulses");
            return n;
        }
        if (failed_) throw *failed_;
        zlib_.next_out = out;
        zlib_.avail_out = static_cast<uInt>(count);
        // Runs only until some output has come, so a call may give fewer than `count` bytes. Input
        // that yields nothing yet leads to another round, so that 0 is returned only at the
        // stream's end.
        while (zlib_.avail_out == count && !ended_) {
            if (zlib_.avail_in == 0) {
                in_.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBytes, file_.left())));
                // The file ran out before zlib saw the end of its stream: cut off, not damaged.
                if (in_.empty()) throw PackedPulsesFail{false};
                file_.Take(in_.data(), in_.size(), "the pulses");
                zlib_.next_in = in_.data();
                zlib_.avail_in = static_cast<uInt>(in_.size());
            }
            const int result = inflate(&zlib_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                // Bytes after the packed stream's end are not looked at.
                ended_ = true;
            } else if (result != Z_OK) {
                // What was unpacked before the damage is given first.
                failed_ = PackedPulsesFail{true};
                if (zlib_.avail_out == count) throw *failed_;
            }
        }
        return count - zlib_.avail_out;
    }

  private:
    BinaryFile& file_;
    bool packed_;
    z_stream zlib_{};
    bool ended_ = false;
    std::optional<PackedPulsesFail> failed_;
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
            // A pulse may run over several pieces, and a piece may hold many pulses; `left_`
            // carries the rest across calls. With 4 places left, a pulse of 10 samples gives 4 now
            // and 6 in the next piece.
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
        // Where the header gives a count, it decides the end, and bytes after the last promised
        // pulse are not read. Without one, the pulses end where the bytes do.
        if (header_.pulses && pulses_ == *header_.pulses) return false;
        std::uint8_t b = 0;
        if (!TakeRle(&b, 1)) {
            if (header_.pulses) {
                throw InputError(EndsEarly("its header promises " + std::to_string(*header_.pulses) +
                                           " pulses, the file holds " + std::to_string(pulses_) + ", " +
                                           SoundSoFar() + "."));
            }
            return false;
        }
        std::uint32_t length = b;
        // A byte of 0 says that the length follows in four bytes, lowest first: 00 2C 01 00 00 is
        // a pulse of 300 samples. Lengths of 1 to 255 take the one byte alone.
        if (b == 0) {
            std::uint8_t l[4];
            if (!TakeRle(l, 4)) {
                throw InputError(EndsEarly("it is cut off inside a pulse's length, after " + SoundSoFar() + "."));
            }
            length = l[0] | (l[1] << 8) | (static_cast<std::uint32_t>(l[2]) << 16) |
                     (static_cast<std::uint32_t>(l[3]) << 24);
        }
        // The level is taken before it is switched, so the first pulse has the one the header
        // names. A pulse of length 0 adds no samples but still switches it.
        level_ = high_ ? kCswHigh : kCswLow;
        high_ = !high_;
        left_ = length;
        given_ += length;
        ++pulses_;
        return true;
    }

    std::string EndsEarly(const std::string& what) const { return voc2tzx::EndsEarly(file_->name(), what); }

    // "9.20 s of sound": the pulses read before the one now wanted.
    std::string SoundSoFar() const {
        char text[48];
        // A new pulse is wanted only once `left_` is 0, so the samples counted here have all been
        // put into pieces when a failure is told. 405720 samples at 44100 Hz read as 9.20 s.
        std::snprintf(text, sizeof text, "%.2f s of sound", static_cast<double>(given_) / header_.rate);
        return text;
    }

    // The packed pulses' failure, told as the recording's.
    std::size_t TakeFromRle(std::uint8_t* out, std::size_t count) {
        // NextPiece holds back only an InputError, so the failure must become one here for the
        // samples before it to be given.
        try {
            return rle_.Take(out, count);
        } catch (const PackedPulsesFail& fail) {
            if (fail.damaged) {
                throw InputError("The recording '" + file_->name() + "' is damaged after " + SoundSoFar() +
                                 ": its packed pulses cannot be unpacked from there.");
            }
            throw InputError(EndsEarly("its packed pulses break off after " + SoundSoFar() + "."));
        }
    }

    // All `count` bytes, or false when the RLE bytes end first.
    bool TakeRle(std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            // True on the first call too, as the buffer starts out empty.
            if (at_ == stream_.size()) {
                stream_.resize(kStreamBytes);
                stream_.resize(TakeFromRle(stream_.data(), stream_.size()));
                at_ = 0;
                if (stream_.empty()) return false;
            }
            // A length may lie across two fills: two of its bytes end this one and the other two
            // begin the next.
            const std::size_t n = std::min(count, stream_.size() - at_);
            std::memcpy(out, stream_.data() + at_, n);
            at_ += n;
            out += n;
            count -= n;
        }
        return true;
    }

    // `rle_` refers to the file held here, so this must stay declared before it, to be set first
    // and destroyed last.
    std::unique_ptr<BinaryFile> file_;
    CswHeader header_;
    RleBytes rle_;
    std::vector<std::uint8_t> stream_;
    std::size_t at_ = 0;
    bool high_;
    std::uint8_t level_ = kCswLow;
    std::uint64_t left_ = 0;  // samples of the current pulse still to give
    std::uint64_t pulses_ = 0;
    std::uint64_t given_ = 0;  // samples of the pulses taken so far
    std::optional<std::string> damage_;  // said once the samples before it are given
    AlternatingBuffers buffers_;
};

}  // namespace

bool LooksLikeCsw(const std::uint8_t* start, std::size_t size) {
    // The size is tested first, so that a short start is not read past its end.
    return size >= kSignatureSize && std::memcmp(start, kSignature, kSignatureSize) == 0;
}

std::unique_ptr<SampleSource> OpenCsw(std::unique_ptr<BinaryFile> file) {
    // Read from where the file stands, which must be its start; the signature is skipped, not
    // compared again. It leaves the file at the first pulse, where the source goes on.
    const CswHeader header = ReadHeader(*file);
    return std::make_unique<CswSource>(std::move(file), header);
}

}  // namespace voc2tzx
