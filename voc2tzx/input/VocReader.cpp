#include "voc2tzx/input/VocReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/input/PieceBuffers.h"
#include "voc2tzx/input/VocCodecs.h"
#include "voc2tzx/memory/ReadyVector.h"

namespace voc2tzx {
namespace {

constexpr char kSignature[] = "Creative Voice File\x1A";
constexpr std::size_t kSignatureSize = 20;
constexpr std::size_t kChunkBytes = kMostPieceBytes;  // read a piece at a time
constexpr std::uint32_t kMaxSilenceChunk = 1 << 16;
// Repeats in a damaged file must not make the reading endless.
constexpr std::size_t kMaxRepeatDepth = 16;
constexpr unsigned kMaxRepeatJumps = 100000;
constexpr double kMaxReplayedSeconds = 24 * 3600.0;
constexpr std::uint64_t kLengthWrap = std::uint64_t{1} << 24;  // a block length has 24 bits
constexpr std::uint64_t kSoxType9Shortfall = 8;

// A section's head: its type and the length of what follows the head.
struct SectionHead {
    unsigned type = 0;
    std::uint64_t length = 0;
};

// The head from the four bytes a section starts with (type, 24-bit length).
SectionHead ParseHead(const std::uint8_t (&bytes)[4]) {
    return {bytes[0], bytes[1] | (bytes[2] << 8) | (static_cast<std::uint64_t>(bytes[3]) << 16)};
}

struct Format {
    double rate = 0;
    PcmFormat pcm;
};

class VocSource : public SampleSource {
public:
    VocSource(std::unique_ptr<BinaryFile> file, std::string version)
        : file_(std::move(file)), version_(std::move(version)) {}

    std::string Description() const override {
        std::string text = "VOC " + version_;
        if (first_format_) {
            char detail[80];
            std::snprintf(detail, sizeof detail, ", %.0f Hz, %d-bit %s", first_format_->rate,
                          first_format_->pcm.bits,
                          first_format_->pcm.channels == 1 ? "mono" : "stereo");
            text += detail;
        }
        return text;
    }

    std::vector<std::string> TakeNotes() override { return std::exchange(notes_, {}); }

    std::shared_ptr<const PieceBytes> LastPieceBuffer() const override { return last_buffer_; }

    bool NextPiece(PcmPiece& piece) override {
        while (true) {
            if (sound_left_ > 0) {
                ReadSound(piece);
                if (piece.frames > 0) {
                    Played(piece.frames, piece.rate);
                    return true;
                }
                continue;
            }
            if (cut_short_) throw InputError(*cut_short_);
            if (silence_left_ > 0) {
                const std::uint32_t n = std::min(silence_left_, kMaxSilenceChunk);
                // Silence in the sound's own format, so that a stereo
                // recording stays stereo through its pauses.
                const PcmFormat format = have_format_ ? format_.pcm : PcmFormat{};
                if (!(silence_format_ == format) || !silence_ || silence_frames_ < n) {
                    // The last piece may be silence still worked on; and
                    // whoever holds a chunk keeps it, so a new one is made:
                    // as long as this silence, at least twice the last of
                    // the format, so that a short recording fills no more
                    // than it plays and a long one makes few.
                    const std::uint32_t last = silence_format_ == format && silence_ ? silence_frames_ : 0;
                    silence_frames_ = std::min(kMaxSilenceChunk, std::max(n, 2 * last));
                    silence_format_ = format;
                    old_silence_ = std::move(silence_);
                    silence_ = std::make_shared<const PieceBytes>(
                        std::size_t{silence_frames_} * format.FrameBytes(),
                        format.bits == 8 ? std::uint8_t{0x80} : std::uint8_t{0});
                }
                piece = {silence_->data(), n, format, silence_rate_};
                last_buffer_ = silence_;
                silence_left_ -= n;
                Played(n, piece.rate);
                return true;
            }
            if (!NextBlock()) return false;
        }
    }

private:
    void ReadSound(PcmPiece& piece) {
        // Let go first: where nobody else holds it, the same buffer comes back.
        PieceBuffers::Buffer& held = buffers_[next_buffer_];
        held.reset();
        held = pool_.Take();
        PieceBytes& buffer = *held;
        // A piece and a frame carried over, at once.
        ReserveReady(buffer, std::min<std::uint64_t>(kChunkBytes + 4, carry_.size() + sound_left_ + file_->left()));
        // The buffer only grows, so that its bytes are not cleared for every piece.
        if (buffer.size() < carry_.size()) buffer.resize(carry_.size());
        std::copy(carry_.begin(), carry_.end(), buffer.begin());
        std::size_t used = carry_.size();
        TakeSound(buffer, used);
        // A sound that goes on in type 2 blocks (Creative's own tools wrote
        // them 64 KB at a time) is read on into the same piece: a piece is
        // worth handing to the other core only when it is large.
        while (sound_left_ == 0 && used < kChunkBytes && !cut_short_) {
            try {
                if (!ContinuesHere()) break;
                NextBlock();
                TakeSound(buffer, used);
            } catch (const InputError& error) {
                // The piece so far is kept; the damage is reported next.
                sound_left_ = 0;
                cut_short_ = error.what();
            }
        }
        const std::size_t frame = format_.pcm.FrameBytes();
        const std::size_t whole = used / frame * frame;
        piece = {buffer.data(), whole / frame, format_.pcm, format_.rate};
        last_buffer_ = held;
        // A piece without a whole frame is no piece: the buffer is used again.
        if (piece.frames > 0) next_buffer_ ^= 1;
        // A frame may continue in a type 2 block.
        carry_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
                      buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }

    // What is left of the sound block, up to the piece's size, read into
    // `buffer` after its first `used` bytes; `used` counts them only once read.
    void TakeSound(PieceBytes& buffer, std::size_t& used) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sound_left_, kChunkBytes - std::min(kChunkBytes, used)));
        if (buffer.size() < used + want) buffer.resize(used + want);
        file_->Take(buffer.data() + used, want, "sound data");
        used += want;
        sound_left_ -= want;
    }

    // The next block continues the sound.
    bool ContinuesHere() {
        if (file_->left() == 0) return false;
        std::uint8_t type = 0;
        Peek(file_->offset(), &type, 1);
        return type == 2;
    }

    void StartSound(const Format& format, std::uint64_t length) {
        if (!first_format_) first_format_ = format;
        // A new sound block starts on a frame of its own; what the last one
        // left over is no part of it.
        carry_.clear();
        format_ = format;
        have_format_ = true;
        sound_left_ = length;
    }

    void Played(std::size_t samples, double rate) {
        if (replaying_) replayed_seconds_ += static_cast<double>(samples) / rate;
    }

    std::string Where(unsigned type, std::uint64_t at) const {
        return "The section of type " + std::to_string(type) + " at offset " + std::to_string(at);
    }

    // `count` bytes at `offset`, the reading position left where it was.
    void Peek(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        file_->Peek(offset, out, count, "a section");
    }

    bool EndsInTerminator() {
        if (!ends_in_terminator_) {
            std::uint8_t last = 1;
            if (file_->size() > 0) Peek(file_->size() - 1, &last, 1);
            ends_in_terminator_ = last == 0;
        }
        return *ends_in_terminator_;
    }

    enum class Follows { whole_block, cut_block, no_block };

    // What starts at `at`: a block that fits in the file with its fields
    // (its length in `length`; the end of the file and a terminator count
    // as whole, of length 0), a known block the end of the file cuts off, or
    // no block at all.
    Follows BlockAt(std::uint64_t at, std::uint64_t& length, bool& terminator) {
        length = 0;
        terminator = false;
        if (at == file_->size()) return Follows::whole_block;
        const std::uint64_t left = file_->size() - at;
        std::uint8_t bytes[4] = {};
        Peek(at, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(left, 4)));
        const SectionHead head = ParseHead(bytes);
        if (head.type == 0) {
            terminator = true;
            return Follows::whole_block;
        }
        const SectionType* kind = TypeOf(head.type);
        if (!kind) return Follows::no_block;
        if (left < 4) return Follows::cut_block;
        length = head.length;
        if (length < kind->field_bytes) return Follows::no_block;
        return length <= left - 4 ? Follows::whole_block : Follows::cut_block;
    }

    // Every block from `at` on is whole and the last one ends the file.
    bool ChainEndsTheFile(std::uint64_t at) {
        while (true) {
            std::uint64_t length = 0;
            bool terminator = false;
            if (BlockAt(at, length, terminator) != Follows::whole_block) return false;
            if (at == file_->size()) return true;
            if (terminator) return at + 1 == file_->size();
            at += 4 + length;
        }
    }

    // How far a sound block's data, starting at `data`, runs in truth.
    //
    // Writers state a sound block's length wrongly in two known ways: sox
    // and libsndfile keep only its low 24 bits once the block passes 16 MB,
    // and sox counts a type 9 block's 12-byte sub-header as 4, so that block
    // runs on 8 bytes past its stated end. In both the block in truth runs to
    // the end of the file, less a final terminator. So the stated length
    // holds while the blocks after it add up: the next one is whole (a
    // terminator, or a known type that fits in the file with its fields) or
    // a known block that the end of the file cuts off (a file cut short,
    // which the next block reports); and, should the rest of the file match
    // one of those two errors, every block up to the end of the file is
    // whole. Otherwise the block runs to the end of the file, less a final
    // terminator. Well-formed files read as they state.
    std::uint64_t SoundLength(unsigned type, std::uint64_t at, std::uint64_t data,
                              std::uint32_t stated) {
        const std::uint64_t rest = file_->size() - data;
        if (stated > rest) {
            // No writer's error makes a block longer than it is: the file was cut.
            cut_short_ = CutShortText(type, data, stated, rest);
            return rest;
        }
        const std::uint64_t stated_end = data + stated;
        if (at >= trusted_from_ || stated_end == trusted_from_) return stated;
        const char* why = nullptr;
        std::uint64_t in_truth = rest;
        const bool terminator = EndsInTerminator();
        const std::uint64_t before_terminator = terminator && rest > 0 ? rest - 1 : rest;
        for (const std::uint64_t length : {rest, before_terminator}) {
            if (length > stated && (length - stated) % kLengthWrap == 0) {
                why = "its length was stored modulo 16 MB";
            } else if (type == 9 && length >= stated + kSoxType9Shortfall &&
                       (length - stated - kSoxType9Shortfall) % kLengthWrap == 0) {
                why = "sox stated its length 8 bytes short";
            }
            if (why) {
                in_truth = length;
                break;
            }
        }
        std::uint64_t next_length = 0;
        bool next_terminator = false;
        const Follows next = BlockAt(stated_end, next_length, next_terminator);
        if (!why && next != Follows::no_block) return stated;  // a cut is met in the next block
        if (why && next == Follows::whole_block && ChainEndsTheFile(stated_end)) {
            trusted_from_ = stated_end;
            return stated;
        }
        if (!why) {
            why = "the sections after it do not add up";
            in_truth = before_terminator;
        }
        notes_.push_back("'" + file_->name() + "': the sound at offset " + std::to_string(at) +
                         " is read to the end: " + why + ".");
        return in_truth;
    }

    // The sound a block's data takes, from its own fields (or the type 8
    // block before it, or the sound it continues); none when they are cut off.
    std::optional<double> BytesPerSecond(unsigned type, std::uint64_t data, std::uint64_t rest) {
        if (type == 2) {
            if (!have_format_) return std::nullopt;
            return format_.rate * static_cast<double>(format_.pcm.FrameBytes());
        }
        std::uint8_t fields[8] = {};
        if (rest < (type == 1 ? 2u : 8u)) return std::nullopt;
        Peek(data, fields, type == 1 ? 2 : 8);
        if (type == 1) {
            if (extended_) return extended_->rate * static_cast<double>(extended_->pcm.FrameBytes());
            return 1000000.0 / (256 - fields[0]) * (fields[1] == 4 ? 2 : 1);
        }
        const double rate = fields[0] | (fields[1] << 8) | (fields[2] << 16) | (static_cast<std::uint32_t>(fields[3]) << 24);
        const double frame = std::max(1, fields[4] / 8) * std::max<int>(1, fields[5]);
        return rate * frame;
    }

    // A plain sentence on a sound block that the end of the file cuts off.
    std::string CutShortText(unsigned type, std::uint64_t data, std::uint32_t stated, std::uint64_t rest) {
        const std::uint64_t fields = TypeOf(type)->field_bytes;
        const auto bytes_per_second = BytesPerSecond(type, data, rest);
        if (!bytes_per_second || *bytes_per_second <= 0 || rest < fields) {
            return EndsEarly(file_->name(), "its sound block is cut off before its samples begin.");
        }
        char text[128];
        std::snprintf(text, sizeof text, "its sound block promises %.2f s, the file holds %.2f s.",
                      static_cast<double>(stated - fields) / *bytes_per_second,
                      static_cast<double>(rest - fields) / *bytes_per_second);
        return EndsEarly(file_->name(), text);
    }

    // What a section's reader leaves to do: pass over the rest of the
    // section, or read on from where its fields end (its sound, or the
    // place a repeat goes back to).
    enum class Then { skip_to_end, read_on };
    struct Section {
        unsigned type;
        std::uint64_t at;      // where its head begins
        std::uint64_t length;  // in truth, for a sound
        std::uint64_t end;
    };
    struct SectionType {
        unsigned type;
        std::uint32_t field_bytes;  // what its own fields take before its samples or its end
        bool sound;
        Then (VocSource::*read)(const Section&);  // none for markers and texts
    };
    static const SectionType kSectionTypes[];

    // None for a type of which nothing is known.
    static const SectionType* TypeOf(unsigned type);

    bool NextBlock() {
        if (file_->left() == 0) return false;  // no terminator: accepted
        const std::uint64_t at = file_->offset();
        std::uint8_t bytes[4] = {};
        file_->Take(bytes, 1, "a section's type");
        if (bytes[0] == 0) return false;
        file_->Take(bytes + 1, 3, "a section's length");
        const SectionHead head = ParseHead(bytes);
        const SectionType* kind = TypeOf(head.type);
        if (!kind) {
            throw InputError(Where(head.type, at) + " is of no known type: the file is damaged.");
        }
        const Section section = Measured(*kind, at, head.length);
        const Then then = kind->read ? (this->*kind->read)(section) : Then::skip_to_end;
        if (then == Then::skip_to_end) file_->Seek(section.end);
        return true;
    }

    // The section whose head at `at` states `length`, its length checked
    // against the file and against its own fields.
    Section Measured(const SectionType& kind, std::uint64_t at, std::uint64_t length) {
        if (kind.sound) {
            length = SoundLength(kind.type, at, file_->offset(), static_cast<std::uint32_t>(length));
        } else if (length > file_->left()) {
            throw InputError(Where(kind.type, at) + " needs " + std::to_string(length) + " bytes, " +
                             std::to_string(file_->left()) +
                             " are left: the file is damaged or cut short.");
        }
        if (length < kind.field_bytes) {
            if (cut_short_) throw InputError(*cut_short_);
            throw InputError(Where(kind.type, at) + " holds " + std::to_string(length) +
                             " bytes, fewer than its fields take (" +
                             std::to_string(kind.field_bytes) + "): the file is damaged.");
        }
        return {kind.type, at, length, file_->offset() + length};
    }

    Then ReadSound(const Section& section) {
        const unsigned divisor = file_->TakeU8("a sound section's rate");
        const unsigned codec = file_->TakeU8("a sound section's codec");
        Format format;
        if (extended_) {
            format = *extended_;  // type 8 overrides this block's own fields
            extended_.reset();
        } else {
            format.rate = 1000000.0 / (256 - divisor);
            format.pcm = OldCodec(codec, 1, section.at);
        }
        StartSound(format, section.end - file_->offset());
        return Then::read_on;
    }

    Then ContinueSound(const Section& section) {
        if (!have_format_) {
            throw InputError("The section of type 2 at offset " + std::to_string(section.at) +
                             " continues a sound that never started.");
        }
        sound_left_ = section.length;
        return Then::read_on;
    }

    Then ReadSilence(const Section&) {
        const unsigned count = file_->TakeU16("a silence length") + 1u;
        const unsigned divisor = file_->TakeU8("a silence rate");
        silence_left_ = count;
        silence_rate_ = 1000000.0 / (256 - divisor);
        return Then::skip_to_end;
    }

    Then StartRepeat(const Section& section) {
        const unsigned count = file_->TakeU16("a repeat count");
        if (count == 0xFFFF) {
            notes_.push_back("An endless repeat at offset " + std::to_string(section.at) +
                             " is read once.");
        }
        // The blocks up to the repeat end are played count + 1 times.
        if (repeats_.size() == kMaxRepeatDepth) {
            throw InputError("'" + file_->name() + "' nests repeats more than " +
                             std::to_string(kMaxRepeatDepth) + " deep at offset " +
                             std::to_string(section.at) + ": the file is damaged.");
        }
        repeats_.push_back({section.end, count == 0xFFFF ? 0u : count});
        return Then::skip_to_end;
    }

    Then EndRepeat(const Section& section) {
        if (repeats_.empty()) return Then::skip_to_end;
        if (repeats_.back().left > 0 && jumps_ < kMaxRepeatJumps && MayReplay(section.at)) {
            ++jumps_;
            --repeats_.back().left;
            repeats_.back().replaying = true;
            replaying_ = true;
            file_->Seek(repeats_.back().start);
            return Then::read_on;
        }
        repeats_.pop_back();
        replaying_ = std::any_of(repeats_.begin(), repeats_.end(),
                                 [](const Repeat& r) { return r.replaying; });
        return Then::skip_to_end;
    }

    Then ReadExtended(const Section& section) {
        const unsigned tc = file_->TakeU16("an extended section's time constant");
        const unsigned codec = file_->TakeU8("an extended section's codec");
        const unsigned mode = file_->TakeU8("an extended section's mode");
        const int channels = mode == 1 ? 2 : 1;
        Format format;
        format.rate = 256000000.0 / (channels * (65536.0 - tc));
        format.pcm = OldCodec(codec, channels, section.at);
        extended_ = format;
        return Then::skip_to_end;
    }

    Then ReadNewSound(const Section& section) {
        const std::uint32_t rate = file_->TakeU32("a sound section's rate");
        const unsigned bits = file_->TakeU8("a sound section's sample size");
        const unsigned channels = file_->TakeU8("a sound section's channels");
        const unsigned codec = file_->TakeU16("a sound section's codec");
        file_->Skip(4, "a sound section's reserved bytes");
        if (rate == 0 || channels == 0 || channels > 2) {
            throw InputError("The sound section at offset " + std::to_string(section.at) +
                             " gives an impossible format (" + std::to_string(rate) + " Hz, " +
                             std::to_string(channels) + " channels).");
        }
        Format format;
        format.rate = rate;
        format.pcm = NewCodec(codec, bits, static_cast<int>(channels), section.at);
        StartSound(format, section.end - file_->offset());
        return Then::read_on;
    }

    // Replaying is bounded by the sound it gives, as a few bytes of repeat
    // around a long block could otherwise stand for weeks of it.
    bool MayReplay(std::uint64_t at) {
        if (replayed_seconds_ < kMaxReplayedSeconds) return true;
        if (!replay_capped_) {
            replay_capped_ = true;
            notes_.push_back("'" + file_->name() + "': its repeats stop at offset " +
                             std::to_string(at) + ", having replayed 24 hours of sound.");
        }
        return false;
    }

    struct Repeat {
        std::uint64_t start;
        unsigned left;
        bool replaying = false;  // played at least once more already
    };

    std::unique_ptr<BinaryFile> file_;
    std::string version_;
    Format format_;
    bool have_format_ = false;
    std::optional<Format> first_format_;
    std::optional<Format> extended_;
    std::uint64_t sound_left_ = 0;
    std::optional<std::string> cut_short_;  // said once the sound that is there is read
    std::optional<bool> ends_in_terminator_;
    // The blocks from here to the end of the file were found whole, so that
    // neither later blocks nor a replay walk them again.
    std::uint64_t trusted_from_ = UINT64_MAX;
    std::uint32_t silence_left_ = 0;
    double silence_rate_ = 0;
    std::vector<Repeat> repeats_;
    unsigned jumps_ = 0;
    bool replaying_ = false;
    double replayed_seconds_ = 0;
    bool replay_capped_ = false;
    // Pieces are read into each in turn: the last piece stays while the next
    // is read.
    PieceBuffers pool_;
    PieceBuffers::Buffer buffers_[2];
    std::size_t next_buffer_ = 0;
    std::shared_ptr<const PieceBytes> last_buffer_;  // the last piece's
    std::vector<std::uint8_t> carry_;
    // A chunk of silence in silence_format_, never written once made, and
    // the one before, for the last piece.
    std::shared_ptr<const PieceBytes> silence_;
    std::shared_ptr<const PieceBytes> old_silence_;
    std::uint32_t silence_frames_ = 0;  // the frames silence_ holds
    PcmFormat silence_format_;
    std::vector<std::string> notes_;
};

const VocSource::SectionType VocSource::kSectionTypes[] = {
    {1, 2, true, &VocSource::ReadSound},
    {2, 0, true, &VocSource::ContinueSound},
    {3, 3, false, &VocSource::ReadSilence},
    {4, 0, false, nullptr},  // a marker
    {5, 0, false, nullptr},  // a text
    {6, 2, false, &VocSource::StartRepeat},
    {7, 0, false, &VocSource::EndRepeat},
    {8, 4, false, &VocSource::ReadExtended},
    {9, 12, true, &VocSource::ReadNewSound},
};

const VocSource::SectionType* VocSource::TypeOf(unsigned type) {
    for (const SectionType& kind : kSectionTypes) {
        if (kind.type == type) return &kind;
    }
    return nullptr;
}

}  // namespace

bool LooksLikeVoc(const std::uint8_t* start, std::size_t size) {
    return size >= kSignatureSize && std::memcmp(start, kSignature, kSignatureSize) == 0;
}

std::unique_ptr<SampleSource> OpenVoc(std::unique_ptr<BinaryFile> file) {
    std::uint8_t signature[kSignatureSize];
    file->Take(signature, kSignatureSize, "the VOC header");
    const unsigned first_block = file->TakeU16("the VOC header");
    const unsigned version = file->TakeU16("the VOC header");
    const unsigned check = file->TakeU16("the VOC header");
    if (check != ((~version + 0x1234u) & 0xFFFFu)) {
        throw InputError("'" + file->name() + "' has a damaged VOC header (check value " +
                         Hex(check, 4) + " does not match version " + Hex(version, 4) + ").");
    }
    if (first_block < 26 || first_block > file->size()) {
        throw InputError("'" + file->name() + "' has a damaged VOC header (first section at " +
                         std::to_string(first_block) + ").");
    }
    file->Seek(first_block);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", version >> 8, version & 0xFF);
    return std::make_unique<VocSource>(std::move(file), text);
}

}  // namespace voc2tzx
