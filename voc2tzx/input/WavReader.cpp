/*
 * Recognises WAV files by their signature and turns their PCM sound into pieces of whole frames.
 * Opening walks the chunks in file order, takes sample size, channels and rate from the format
 * chunk, and stops at the first data chunk, with the file standing at its first sound byte. From
 * there the file belongs to the returned source, which reads on from that position and counts down
 * the bytes left. The format has to come before the sound, and unsupported formats are refused
 * before any sound is read.
 */
#include "voc2tzx/input/WavReader.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/input/PieceBuffers.h"
#include "voc2tzx/memory/ReadyVector.h"

namespace voc2tzx {
namespace {

constexpr std::size_t kChunkBytes = kMostPieceBytes;  // read a piece at a time
constexpr unsigned kFormatPcm = 1;
constexpr unsigned kFormatExtensible = 0xFFFE;

// Used only in the refusal message. A tag not listed is shown in hex, so 0x31 reads "format
// 0x0031".
std::string FormatName(unsigned tag) {
    switch (tag) {
        case 2: return "Microsoft ADPCM";
        case 3: return "floating-point samples";
        case 6: return "A-law";
        case 7: return "u-law";
        case 0x11: return "IMA ADPCM";
        case 0x55: return "MP3";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "format 0x%04X", tag);
            return text;
        }
    }
}

class WavSource : public SampleSource {
public:
    WavSource(std::unique_ptr<BinaryFile> file, PcmFormat pcm, double rate, std::uint64_t data,
              std::string cut_short)
        : file_(std::move(file)), pcm_(pcm), rate_(rate), left_(data),
          cut_short_(std::move(cut_short)) {}

    std::string Description() const override {
        char text[80];
        std::snprintf(text, sizeof text, "WAV, %.0f Hz, %d-bit %s", rate_, pcm_.bits,
                      pcm_.channels == 1 ? "mono" : pcm_.channels == 2 ? "stereo" : "multi-channel");
        return text;
    }

    // NextPiece flips the index as it fills a buffer, so the other index is the piece handed out
    // last.
    std::shared_ptr<const PieceBytes> LastPieceBuffer() const override {
        return buffers_[next_buffer_ ^ 1];
    }

    // Gives the next whole frames, or false at the end. A tail shorter than a frame is never read:
    // with 10 bytes left and 4-byte frames, 8 are taken and the last 2 end the loop.
    bool NextPiece(PcmPiece& piece) override {
        const std::size_t frame = pcm_.FrameBytes();
        while (left_ >= frame) {
            // The smaller value is picked in 64 bits, so narrowing to size_t cannot cut off a
            // large count.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunkBytes));
            want -= want % frame;
            // Let go first: where nobody else holds it, the same buffer comes back.
            PieceBuffers::Buffer& held = buffers_[next_buffer_];
            // `held` is a reference and still names the old slot after the flip.
            next_buffer_ ^= 1;
            held.reset();
            held = pool_.Take();
            PieceBytes& buffer = *held;
            ReserveReady(buffer, want);
            buffer.resize(want);
            file_->Take(buffer.data(), want, "sound data");
            left_ -= want;
            piece = {buffer.data(), want / frame, pcm_, rate_};
            if (piece.frames > 0) return true;
        }
        // Thrown only after the last whole frame has been delivered, and again on each later call,
        // as the text is kept.
        if (!cut_short_.empty()) throw InputError(cut_short_);
        return false;
    }

private:
    std::unique_ptr<BinaryFile> file_;
    PcmFormat pcm_;
    double rate_;
    // Bytes of sound not yet read from the file.
    std::uint64_t left_;
    std::string cut_short_;  // said once the sound that is there is read
    // Pieces are read into each in turn: the last piece stays while the next is read.
    PieceBuffers pool_;
    PieceBuffers::Buffer buffers_[2];
    std::size_t next_buffer_ = 0;
};

}  // namespace

// The size is tested first, so a short start is never read past its end. Bytes 4 to 7, the RIFF
// length, are not looked at.
bool LooksLikeWav(const std::uint8_t* start, std::size_t size) {
    return size >= 12 && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0;
}

// The first 12 bytes are skipped without a check, so the signature is the caller's to test.
std::unique_ptr<SampleSource> OpenWav(std::unique_ptr<BinaryFile> file) {
    const std::string name = file->name();
    file->Skip(12, "the WAV header");
    bool have_format = false;
    PcmFormat pcm;
    double rate = 0;
    while (true) {
        if (file->left() < 8) {
            throw InputError("'" + name + "' is a WAV file without sound data.");
        }
        std::uint8_t id[4];
        file->Take(id, 4, "a WAV chunk");
        const std::uint32_t size = file->TakeU32("a WAV chunk");
        const std::string chunk(reinterpret_cast<const char*>(id), 4);
        // Where the chunk's body starts; the next chunk is reckoned from here, however much of
        // this one was read.
        const std::uint64_t at = file->offset();
        if (chunk == "fmt ") {
            // The fields read below take 2 + 2 + 4 + 6 + 2 = 16 bytes.
            if (size < 16 || size > file->left()) {
                throw InputError("'" + name + "' has a damaged WAV format chunk.");
            }
            unsigned tag = file->TakeU16("the WAV format");
            const unsigned channels = file->TakeU16("the WAV format");
            const std::uint32_t samples_per_second = file->TakeU32("the WAV format");
            file->Skip(6, "the WAV format");
            const unsigned bits = file->TakeU16("the WAV format");
            // The sub-format's tag ends at byte 16 + 8 + 2 = 26. In a shorter chunk the tag stays
            // 0xFFFE and is refused below.
            if (tag == kFormatExtensible && size >= 26) {
                file->Skip(8, "the WAV format");
                tag = file->TakeU16("the WAV format");  // the sub-format's first two bytes
            }
            if (tag != kFormatPcm) {
                throw InputError("'" + name + "' holds " + FormatName(tag) +
                                 ", which is not supported; save it as 8- or 16-bit PCM.");
            }
            if ((bits != 8 && bits != 16) || channels == 0 || channels > 8 ||
                samples_per_second == 0) {
                throw InputError("'" + name + "' is " + std::to_string(bits) + "-bit PCM with " +
                                 std::to_string(channels) + " channels at " +
                                 std::to_string(samples_per_second) +
                                 " Hz; only 8- and 16-bit PCM are supported.");
            }
            pcm = {static_cast<int>(bits), static_cast<int>(channels)};
            rate = samples_per_second;
            have_format = true;
        } else if (chunk == "data") {
            if (!have_format) {
                throw InputError("'" + name + "' has its sound data before its format.");
            }
            // A cut file gives the sound it has, then says it was cut.
            std::string cut_short;
            std::uint64_t data = size;
            // With 1000 bytes declared and 600 in the file, 600 are played and the message waits
            // in the source. It is put together here because `file` is moved away in the return.
            if (size > file->left()) {
                cut_short = "'" + name + "' is cut short: its sound data should hold " +
                            std::to_string(size) + " bytes, the file has " +
                            std::to_string(file->left()) + ".";
                data = file->left();
            }
            return std::make_unique<WavSource>(std::move(file), pcm, rate, data,
                                               std::move(cut_short));
        }
        // Chunks are padded to an even length: a body of 5 bytes at offset 20 puts the next chunk
        // at 26. The sum is made in 64 bits, so a size near 4 GB does not wrap round to an earlier
        // offset.
        const std::uint64_t next = at + size + (size & 1u);
        if (next > file->size()) {
            throw InputError("'" + name + "' is cut short in its '" + chunk + "' chunk.");
        }
        file->Seek(next);
    }
}

}  // namespace voc2tzx
