/*
 * Reads through libsndfile, by way of callbacks on a BinaryFile, and hands the sound on as 8- or
 * 16-bit pieces. OpenSndfile opens the file, refuses impossible formats and asks CutShortSound
 * whether the container declares more sound than the file holds. It then gives file, handle and
 * verdict to a SndfileSource, whose NextPiece fills alternating buffers through Read. A recording
 * that ends early is reported only once the sound that is there has been handed out.
 */
#include "voc2tzx/input/SndfileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/DeclaredSound.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/PieceBuffers.h"
#include "voc2tzx/memory/ReadyVector.h"

namespace voc2tzx {
namespace {

// libsndfile reads through the file's own reads; nothing may be thrown
// through its C code, so a failed read is a short one.
sf_count_t FileLength(void* file) {
    return static_cast<sf_count_t>(static_cast<BinaryFile*>(file)->size());
}

sf_count_t FileTell(void* file) {
    return static_cast<sf_count_t>(static_cast<BinaryFile*>(file)->offset());
}

// Works out the target from the start, the current offset or the end, and refuses one outside the
// file with -1, leaving the position alone. In a file of 100 bytes, -10 from the end gives 90,
// while 1 past the end is refused; the end itself is allowed.
sf_count_t FileSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<BinaryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(file->offset())
                            : whence == SEEK_END ? static_cast<sf_count_t>(file->size())
                                                 : 0;
    const sf_count_t to = base + offset;
    if (to < 0 || static_cast<std::uint64_t>(to) > file->size()) return -1;
    file->Seek(static_cast<std::uint64_t>(to));
    return to;
}

sf_count_t FileRead(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<BinaryFile*>(user);
    if (count <= 0) return 0;
    // Asks for no more than is left, so that reading at the end comes out as a short count rather
    // than an error from Take.
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file->left()));
    try {
        file->Take(static_cast<std::uint8_t*>(out), n, "sound data");
    } catch (const InputError&) {
        return 0;
    }
    return static_cast<sf_count_t>(n);
}

// Fills the write slot of the callback table; the file is opened with SFM_READ, and nothing is
// ever stored.
sf_count_t FileWrite(const void*, sf_count_t, void*) { return 0; }

// Lets unique_ptr close the handle, also when OpenSndfile throws after a successful open.
struct Closer {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};

// Names the container alone; the mask drops the bits that tell the sample encoding.
std::string KindName(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_W64:
            return "W64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_AU:
            return "AU";
        default: {
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_TYPEMASK;
            // Asks libsndfile for its own name of a rarer container. The query concerns the
            // library and not an open file, hence the null handle; 0 means success.
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
                return info.name;
            return "sound file";
        }
    }
}

// The counterpart of KindName for the encoding bits. Signed and unsigned 8-bit samples share a
// name, and unlisted encodings are named by libsndfile where it can.
std::string SampleName(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        case SF_FORMAT_PCM_16:
            return "16-bit";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_VORBIS:
            return "Vorbis";
        case SF_FORMAT_OPUS:
            return "Opus";
        case SF_FORMAT_ULAW:
            return "u-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        default: {
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_SUBMASK;
            if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0 && info.name)
                return info.name;
            return "encoded";
        }
    }
}

// Bytes a frame takes as stored, where the encoding says; 0 where it does not.
double StoredFrameBytes(const SF_INFO& info) {
    int bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: bytes = 1; break;
        case SF_FORMAT_PCM_16: bytes = 2; break;
        case SF_FORMAT_PCM_24: bytes = 3; break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: bytes = 4; break;
        case SF_FORMAT_DOUBLE: bytes = 8; break;
        default: break;
    }
    // 24-bit stereo takes 3 * 2 = 6 bytes, so 44100 Hz makes 264600 bytes per second. For an
    // encoding without a fixed size, such as Vorbis, the 0 makes CutShortSound speak in bytes.
    return static_cast<double>(bytes) * info.channels;
}

// How the frames come out of libsndfile: as stored 16-bit frames, as
// 16-bit frames narrowed to the 8 bits they were stored in, or as floats
// made 16-bit here.
enum class Way { shorts, bytes, floats };

// Owns the open file and the libsndfile handle on it. The constructor settles the way of reading
// and the piece format once, from the stored encoding, and each later piece keeps to them.
class SndfileSource : public SampleSource {
  public:
    SndfileSource(std::unique_ptr<BinaryFile> file, std::unique_ptr<SNDFILE, Closer> sound,
                  const SF_INFO& info, std::optional<std::string> cut_short)
        : file_(std::move(file)),
          sound_(std::move(sound)),
          info_(info),
          cut_short_(std::move(cut_short)) {
        const int sub = info.format & SF_FORMAT_SUBMASK;
        way_ = sub == SF_FORMAT_PCM_16                              ? Way::shorts
               : sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 ? Way::bytes
                                                                    : Way::floats;
        // Only recordings stored in 8 bits give 8-bit pieces; 24-bit, float and compressed ones
        // come out in 16 bits.
        pcm_ = {way_ == Way::bytes ? 8 : 16, info.channels};
        // Float to 16 bits by libsndfile itself would scale by 32767, which
        // moves a sample recorded at 16 bits.
        sf_command(sound_.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }

    std::string Description() const override {
        const int c = info_.channels;
        return KindName(info_.format) + ", " + std::to_string(info_.samplerate) + " Hz, " +
               SampleName(info_.format) + " " +
               (c == 1   ? "mono"
                : c == 2 ? "stereo"
                         : "multi-channel");
    }

    std::shared_ptr<const PieceBytes> LastPieceBuffer() const override { return buffers_.Last(); }

    // Reads up to one piece of whole frames. A short read is still handed out as a piece; the call
    // that gets no frame at all decides whether the recording ended properly or was cut.
    bool NextPiece(PcmPiece& piece) override {
        const std::size_t frame = pcm_.FrameBytes();
        // 16-bit stereo has frames of 4 bytes, so a piece holds at most 262144 of them.
        std::size_t want = kMostPieceBytes / frame;
        // No room made ready beyond what the file says it holds (and a
        // frame more, to see that it ends): a short file needs little.
        if (info_.frames != SF_COUNT_MAX && info_.frames >= read_) {
            // With 1000 frames declared, the first call asks for 1001 and gets 1000, and the next
            // asks for 1 and gets none. The extra frame also keeps `want` above 0, as a request
            // for nothing would look like the end.
            want = std::min(want, static_cast<std::size_t>(info_.frames - read_) + 1);
        }
        // This is not the buffer of the last piece, whose bytes must survive this call.
        PieceBytes& buffer = buffers_.Next();
        ReserveReady(buffer, want * frame);
        buffer.resize(want * frame);
        const std::size_t got = Read(buffer.data(), want);
        read_ += static_cast<sf_count_t>(got);
        // Shrinking does not move the bytes, so the buffer ends up holding exactly the frames the
        // piece describes.
        buffer.resize(got * frame);
        piece = {buffer.data(), got, pcm_, static_cast<double>(info_.samplerate)};
        if (got > 0) return true;
        // What the container declared goes before libsndfile's frame count, which may already be
        // fitted to the shorter file.
        if (cut_short_) throw InputError(*cut_short_);
        // Catches sound that stops before libsndfile's own count, unless that count is unknown.
        // With 441000 frames at 44100 Hz and 220500 read, the message gives 10.00 s and 5.00 s.
        if (info_.frames != SF_COUNT_MAX && read_ < info_.frames) {
            char text[96];
            std::snprintf(text, sizeof text, "it promises %.2f s of sound, %.2f s could be read.",
                          static_cast<double>(info_.frames) / info_.samplerate,
                          static_cast<double>(read_) / info_.samplerate);
            throw InputError(EndsEarly(file_->name(), text));
        }
        return false;
    }

  private:
    // Fills `out` with up to `frames` frames in the format of pcm_ and returns how many came.
    // `out` must have room for all those asked for; the count is in frames, not samples, whichever
    // way is taken.
    std::size_t Read(std::uint8_t* out, std::size_t frames) {
        const auto count = static_cast<sf_count_t>(frames);
        const auto samples = frames * static_cast<std::size_t>(info_.channels);
        if (way_ == Way::shorts) {
            // PcmPiece's 16-bit frames are little-endian, as libsndfile's are on x86.
            return static_cast<std::size_t>(
                sf_readf_short(sound_.get(), reinterpret_cast<short*>(out), count));
        }
        if (way_ == Way::bytes) {
            shorts_.resize(samples);
            const auto got =
                static_cast<std::size_t>(sf_readf_short(sound_.get(), shorts_.data(), count));
            const std::size_t n = got * static_cast<std::size_t>(info_.channels);
            // libsndfile puts an 8-bit sample in the upper byte of the short. A stored unsigned
            // 192 arrives as 16384; shifted down it is 64, and adding 128 gives 192 again. Signed
            // 8-bit files become unsigned by the same step.
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>((shorts_[i] >> 8) + 128);
            return got;
        }
        floats_.resize(samples);
        const auto got =
            static_cast<std::size_t>(sf_readf_float(sound_.get(), floats_.data(), count));
        const std::size_t n = got * static_cast<std::size_t>(info_.channels);
        for (std::size_t i = 0; i < n; ++i) {
            // A NaN would pass through the clamp unchanged and has no integer value to round to,
            // so it becomes silence.
            const float f = std::isnan(floats_[i]) ? 0.0f : floats_[i];
            // Full scale of 1.0 would be 32768, one more than 16 bits hold, and is clamped to
            // 32767; 0.5 gives 16384.
            const float scaled = std::clamp(f * 32768.0f, -32768.0f, 32767.0f);
            const auto v =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(scaled)));
            // Low byte first, as PcmFormat requires: 16384 is 0x4000 and is stored as 00 40.
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return got;
    }

    std::unique_ptr<BinaryFile> file_;  // first: libsndfile reads it until it is closed
    std::unique_ptr<SNDFILE, Closer> sound_;
    SF_INFO info_;
    std::optional<std::string> cut_short_;  // said once the sound that is there is read
    Way way_ = Way::shorts;
    PcmFormat pcm_;
    // Frames handed out so far; it sizes the next request and shows at the end whether the
    // promised count was reached.
    sf_count_t read_ = 0;
    // Scratch space for the 8-bit way, as floats_ is for the float way, kept between pieces so
    // that its memory is reused.
    std::vector<short> shorts_;
    std::vector<float> floats_;
    AlternatingBuffers buffers_;
};

}  // namespace

// Returns null and leaves `file` with the caller when libsndfile does not recognise the format, so
// that OpenRecording can still name the file. Other failures throw InputError; the file is moved
// from only on success.
std::unique_ptr<SampleSource> OpenSndfile(std::unique_ptr<BinaryFile>& file) {
    // The callbacks must stand in the order of SF_VIRTUAL_IO's fields. They keep no state, as the
    // BinaryFile comes in as user data.
    static SF_VIRTUAL_IO io = {FileLength, FileSeek, FileRead, FileWrite, FileTell};
    file->Seek(0);
    SF_INFO info{};
    // libsndfile keeps this raw pointer. It stays valid when the unique_ptr is later moved into
    // the source, since the BinaryFile itself does not move.
    std::unique_ptr<SNDFILE, Closer> sound(sf_open_virtual(&io, SFM_READ, &info, file.get()));
    if (!sound) {
        // Without a handle, sf_error tells why the last open failed.
        const int error = sf_error(nullptr);
        if (error == SF_ERR_UNRECOGNISED_FORMAT) return nullptr;
        std::string why = sf_error_number(error);
        while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
        throw InputError("Cannot read '" + file->name() + "': " + why + ".");
    }
    // NextPiece divides by the frame size and the sample rate, so neither may be 0.
    if (info.channels < 1 || info.samplerate < 1) {
        throw InputError("'" + file->name() + "' holds " + std::to_string(info.channels) +
                         " channels at " + std::to_string(info.samplerate) +
                         " Hz, which is no recording.");
    }
    // Has to come before `file` is moved away below. libsndfile has already read the header, so
    // the check must leave the reading position as it is.
    std::optional<std::string> cut_short =
        CutShortSound(*file, info.samplerate * StoredFrameBytes(info));
    return std::make_unique<SndfileSource>(std::move(file), std::move(sound), info,
                                           std::move(cut_short));
}

}  // namespace voc2tzx
