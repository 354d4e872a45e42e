/*
 * Builds CPC files, turns them into the byte records of the tape firmware, plays these as a
 * sampled waveform with the flaws of a real tape, and writes samples as WAV or VOC. RenderFiles
 * drives the sound: FirmwareRecords gives the bytes, Renderer::Record makes them pulses, and Level
 * turns each pulse into samples that reach the sink in batches. The renderer's polarity, clock and
 * half-filled sample carry over from call to call, so the order of calls shapes the wave, and
 * Flush must come last. The file writers stand apart from this and are complete only after Close.
 */
#include "tools/tapesynth/TapeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tapesynth {
namespace {

constexpr double kTStatesPerSecond = 3500000.0;
constexpr std::size_t kBlockBytes = 2048;
constexpr std::size_t kSegment = 256;
constexpr double kPi = 3.14159265358979323846;

// Stores the low byte first and only the low 16 bits: 0x0170 becomes 70 01. `out` must already
// reach to `at + 1`.
void PutWord(Bytes& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

// A CRC of 16 bits, highest bit first, with polynomial 0x1021, a start of 0xFFFF and the result
// inverted. The text "123456789" gives 0xD64E, and no data gives 0.
std::uint16_t FirmwareCrc(const std::uint8_t* data, std::size_t size) {
    unsigned reg = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (data[i] >> bit) & 1;
            // The top bit has to be read before the shift drops it; the mask then keeps the wider
            // `reg` to 16 bits.
            const bool out = (reg >> 15) & 1;
            reg = (reg << 1) & 0xFFFF;
            if (in != out) reg ^= 0x1021;
        }
    }
    return static_cast<std::uint16_t>(reg ^ 0xFFFF);
}

// Cuts the content into segments of 256 bytes, each followed by its CRC, high byte first. 2,048
// bytes make 8 segments and a record of 1 + 8 * 258 = 2,065 bytes before the trailer. Empty
// content still makes one segment, of zeros.
Bytes Frame(std::uint8_t sync, const Bytes& content, std::size_t trailer) {
    Bytes record{sync};
    const std::size_t segments = std::max<std::size_t>(1, (content.size() + kSegment - 1) / kSegment);
    for (std::size_t s = 0; s < segments; ++s) {
        Bytes segment(kSegment, 0);
        for (std::size_t i = 0; i < kSegment && s * kSegment + i < content.size(); ++i) {
            segment[i] = content[s * kSegment + i];
        }
        // The CRC covers the zeros that fill up a short segment too, so the filling must be done
        // before this.
        const std::uint16_t crc = FirmwareCrc(segment.data(), segment.size());
        record.insert(record.end(), segment.begin(), segment.end());
        record.push_back(static_cast<std::uint8_t>(crc >> 8));
        record.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    record.insert(record.end(), trailer, 0xFF);
    return record;
}

// Returns a header and a data record in turn for each block of 2,048 bytes; callers choose the gap
// after a record by its even or odd index. A file of 5,000 bytes makes blocks of 2,048, 2,048 and
// 904 bytes, so six records. An empty file still gets one pair, with a length of 0.
std::vector<Bytes> FirmwareRecords(const CpcFile& file, std::size_t trailer) {
    std::vector<Bytes> records;
    const std::size_t blocks = std::max<std::size_t>(1, (file.data.size() + kBlockBytes - 1) / kBlockBytes);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b * kBlockBytes;
        const std::size_t size = std::min(kBlockBytes, file.data.size() - from);
        Bytes header(64, 0);
        for (std::size_t i = 0; i < 16 && i < file.name.size(); ++i) {
            header[i] = static_cast<std::uint8_t>(file.name[i]);
        }
        // Blocks count from 1. Byte 17 marks the last block and byte 23 the first, so a file of
        // one block has both set.
        header[16] = static_cast<std::uint8_t>(b + 1);
        header[17] = b + 1 == blocks ? 0xFF : 0;
        header[18] = static_cast<std::uint8_t>(file.type);
        PutWord(header, 19, static_cast<int>(size));
        // Each block has its own load address: the second of a file loaded at 0x4000 goes to
        // 0x4800. The total length and the entry below are the same in every header.
        PutWord(header, 21, file.load + static_cast<int>(from));
        header[23] = b == 0 ? 0xFF : 0;
        PutWord(header, 24, static_cast<int>(file.data.size()));
        PutWord(header, 26, file.entry);
        records.push_back(Frame(0x2C, header, trailer));
        records.push_back(Frame(0x16,
                                Bytes(file.data.begin() + static_cast<std::ptrdiff_t>(from),
                                      file.data.begin() + static_cast<std::ptrdiff_t>(from + size)),
                                trailer));
    }
    return records;
}

CpcFile SampleProgram(const std::string& name, std::size_t size) {
    CpcFile file;
    file.name = name;
    const std::string line = "10 PRINT \"REELMATE SAMPLE\":GOTO 10 ";
    for (std::size_t i = 0; i < size; ++i) {
        // Each repeat of the 35-character line is XORed with its number modulo 32, so neighbouring
        // repeats differ: byte 35 is '1' ^ 1 = '0'. The pattern returns after 35 * 32 = 1,120
        // bytes.
        file.data.push_back(static_cast<std::uint8_t>(line[i % line.size()] ^ (i / line.size() & 0x1F)));
    }
    return file;
}

namespace {

struct Keyword {
    const char* word;
    std::uint8_t token;
};
constexpr Keyword kKeywords[] = {{"CLS", 0x8A}, {"END", 0x98}, {"PRINT", 0xBF}, {"REM", 0xC5}};
constexpr std::uint8_t kStatementSeparator = 0x01;

// Handles only what the sample needs: quoted text, colons, the four keywords and spaces. Anything
// else, such as a digit outside quotes or a remark, throws. `PRINT "HI"` becomes BF 20 22 48 49
// 22.
Bytes Tokenise(const std::string& text) {
    Bytes out;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        // Quotes are tried first, so that colons and keywords inside them stay plain text. Without
        // a closing quote the text runs to the end.
        if (c == '"') {
            const std::size_t close = text.find('"', at + 1);
            const std::size_t end = close == std::string::npos ? text.size() : close + 1;
            out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
            continue;
        }
        if (c == ':') {
            out.push_back(kStatementSeparator);
            ++at;
            continue;
        }
        const Keyword* found = nullptr;
        for (const Keyword& k : kKeywords) {
            // The last match would win, but none of the words begins with another, so at most one
            // fits. A new keyword must keep to that or the loop must change.
            if (text.compare(at, std::strlen(k.word), k.word) == 0) found = &k;
        }
        if (found) {
            out.push_back(found->token);
            at += std::strlen(found->word);
            // A remark runs to the end of the line as it was typed.
            if (found->token == 0xC5) {
                out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
                at = text.size();
            }
            continue;
        }
        if (c != ' ') throw std::invalid_argument("cannot tokenise '" + text + "'");
        out.push_back(' ');
        ++at;
    }
    return out;
}

}  // namespace

// Writes the lines in the order given, without sorting them, so the caller must pass them by
// rising number.
CpcFile BasicProgram(const std::string& name, const std::vector<BasicLine>& lines) {
    CpcFile file;
    file.name = name;
    file.type = 0;
    file.load = 0x0170;
    for (const BasicLine& line : lines) {
        const Bytes tokens = Tokenise(line.text);
        const std::size_t length = 2 + 2 + tokens.size() + 1;
        file.data.push_back(static_cast<std::uint8_t>(length & 0xFF));
        file.data.push_back(static_cast<std::uint8_t>(length >> 8));
        file.data.push_back(static_cast<std::uint8_t>(line.number & 0xFF));
        file.data.push_back(static_cast<std::uint8_t>(line.number >> 8));
        file.data.insert(file.data.end(), tokens.begin(), tokens.end());
        file.data.push_back(0);
    }
    // A length of 0 where the next line would start ends the program.
    file.data.push_back(0);
    file.data.push_back(0);
    return file;
}

CpcFile Sample() {
    std::vector<BasicLine> lines = {{10, "CLS"},
                                    {20, std::string("PRINT \"") + kSampleGreeting + "\""},
                                    {30, std::string("PRINT \"") + kSampleSecondLine + "\""}};
    // Remarks enough for a second block, as a longer program would need.
    for (int n = 100; n < 140; ++n) {
        // Each remark makes a line of 65 bytes, so the 40 take 2,600, more than the 2,048 of one
        // block.
        lines.push_back({n, "REM The sample's program goes on in its second block: line " +
                                std::to_string(n)});
    }
    lines.push_back({1000, "END"});
    return BasicProgram("SAMPLE", lines);
}

Renderer::Renderer(const RenderOptions& options, SampleSink sink)
    : options_(options), sink_(std::move(sink)), random_(options.seed) {
    // The share of the old value that a one-pole low-pass keeps at each sample: a bandwidth of
    // 7,000 Hz at a rate of 44,100 gives about 0.37. A wider band gives a smaller share and
    // sharper edges.
    smoothing_ = std::exp(-2 * kPi * options_.bandwidth / options_.rate);
}

// In T-states. With one-pulses twice as long, a zero-bit takes 2 of these lengths and a one-bit 4,
// so 3 on average: 1,000 baud gives about 1,167.
double Renderer::ZeroPulse() const { return kTStatesPerSecond / (3 * options_.baud); }

void Renderer::Emit(float value) {
    out_.push_back(value);
    if (out_.size() >= 65536) Flush();
}

// Does not call the sink when nothing is waiting, so it may be called again without harm to the
// output.
void Renderer::Flush() {
    if (!out_.empty()) sink_(out_);
    out_.clear();
}

// Holds `level` for `seconds`, averaging it into the samples it covers.
void Renderer::Level(double level, double seconds) {
    const double period = 1.0 / options_.rate;
    while (seconds > 0) {
        // Takes no more than the current sample still lacks, so an edge can fall inside a sample:
        // a quarter of it at +1 and the rest at -1 average to -0.5. What is left unfilled waits
        // for the next call.
        const double part = std::min(seconds, period - time_in_sample_);
        accumulated_ += level * part;
        time_in_sample_ += part;
        seconds -= part;
        clock_ += part;
        // Sums of parts can end a rounding error short of the period; the margin counts such a
        // sample as full.
        if (time_in_sample_ >= period - 1e-12) {
            const double box = accumulated_ / period;
            smoothed_ = smoothing_ * smoothed_ + (1 - smoothing_) * box;
            // The fade swings the gain between the full amplitude and (1 - fade) of it: with 0.4,
            // between 1 and 0.6 times.
            const double gain =
                options_.amplitude * (1 - options_.fade * 0.5 * (1 + std::sin(2 * kPi * options_.fade_hz * clock_)));
            // The offset and the noise are added after gain and inversion, so they neither fade
            // nor change sign with the signal.
            double value = smoothed_ * gain * (options_.invert ? -1 : 1) + options_.dc;
            if (options_.noise > 0) value += options_.noise * gauss_(random_);
            Emit(static_cast<float>(std::clamp(value, -1.0, 1.0)));
            accumulated_ = 0;
            time_in_sample_ = 0;
        }
    }
}

// `length` is in T-states. A speed above 1 shortens the pulse, and the wow is taken once, at its
// start. The level flips afterwards, so each call ends in an edge.
void Renderer::Pulse(double length) {
    const double speed =
        options_.speed * (1 + options_.wow * std::sin(2 * kPi * options_.wow_hz * clock_));
    Level(level_, length / kTStatesPerSecond / speed);
    level_ = -level_;
}

// Sets the next pulse to start positive, whatever came before; `seconds` is not scaled by speed or
// wow.
void Renderer::Silence(double seconds) {
    Level(0, seconds);
    level_ = 1;
}

// Unlike Silence, keeps the present level and ends in an edge, as one very long pulse would.
void Renderer::Hold(double seconds) {
    Level(level_, seconds);
    level_ = -level_;
}

// Plays the leader, two sync pulses and then the bits, highest first, two equal pulses to a bit.
// The hook gets each pulse's index, counted from the start of the leader: with a leader of 4,096,
// the second byte starts at 4,096 + 2 + 16 = 4,114.
void Renderer::Record(const Bytes& bytes, const PulseHook& hook) {
    const double zero = ZeroPulse();
    const double one = OnePulse();
    std::vector<double> pulses;
    for (int i = 0; i < options_.leader_pulses; ++i) pulses.push_back(one);
    pulses.push_back(zero);
    pulses.push_back(zero);
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const double length = (byte >> bit) & 1 ? one : zero;
            pulses.push_back(length);
            pulses.push_back(length);
        }
    }
    std::vector<double> played;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        // The hook fills an empty list with the lengths to play instead. Leaving it empty drops
        // the pulse without flipping the level; adding one more length turns the polarity of all
        // that follows in the record.
        played.clear();
        if (hook) {
            hook(i, pulses[i], played);
        } else {
            played.push_back(pulses[i]);
        }
        for (double length : played) Pulse(length);
    }
}

void RenderFiles(const std::vector<CpcFile>& files, Renderer& renderer,
                 const RenderOptions& options,
                 const std::function<PulseHook(std::size_t record)>& hooks) {
    if (options.steady_lead_in) {
        renderer.Hold(options.lead_in);
    } else {
        renderer.Silence(options.lead_in);
    }
    std::size_t number = 0;
    for (const CpcFile& file : files) {
        const auto records = FirmwareRecords(file, options.trailer);
        // `i` starts again with each file and tells headers from data, while `number` runs on
        // through all files: after a file of two blocks, the next one begins at record 4.
        for (std::size_t i = 0; i < records.size(); ++i, ++number) {
            renderer.Record(records[i], hooks ? hooks(number) : nullptr);
            renderer.Silence(i % 2 == 0 ? options.record_gap : options.block_gap);
        }
    }
    // Hands over the last batch, which is usually too small for Emit to have sent it.
    renderer.Flush();
}

namespace {

class BinaryOut {
public:
    explicit BinaryOut(const std::string& name) : out_(name, std::ios::binary) {
        if (!out_) throw std::runtime_error("cannot write " + name);
    }
    // Keeps only the low byte, which lets the wider writers below pass shifted values unmasked.
    // They all write the low byte first.
    void U8(unsigned v) { out_.put(static_cast<char>(v & 0xFF)); }
    void U16(unsigned v) {
        U8(v);
        U8(v >> 8);
    }
    void U24(unsigned v) {
        U16(v);
        U8(v >> 16);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Text(const char* text, std::size_t size) { out_.write(text, static_cast<std::streamsize>(size)); }
    // Writes the samples, or appends their bytes to `into`.
    void Samples(const std::vector<float>& samples, int bits, int channels,
                 std::vector<char>* into = nullptr) {
        buffer_.clear();
        for (float s : samples) {
            for (int c = 0; c < channels; ++c) {
                if (bits == 8) {
                    buffer_.push_back(static_cast<char>(std::clamp(std::lround(s * 127.0f) + 128, 0L, 255L)));
                } else {
                    const long v = std::clamp(std::lround(s * 32767.0f), -32768L, 32767L);
                    buffer_.push_back(static_cast<char>(v & 0xFF));
                    buffer_.push_back(static_cast<char>((v >> 8) & 0xFF));
                }
            }
        }
        if (into) {
            into->insert(into->end(), buffer_.begin(), buffer_.end());
            return;
        }
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    }
    std::streamoff Tell() { return out_.tellp(); }
    void Seek(std::streamoff at) { out_.seekp(at); }
    // A failed write leaves its mark on the stream, so this one test also reports earlier
    // failures. Without Close they would go unnoticed.
    void Close() {
        out_.close();
        if (out_.fail()) throw std::runtime_error("writing failed");
    }

private:
    std::ofstream out_;
    std::vector<char> buffer_;
};

class VocWriter : public PcmFileWriter {
public:
    VocWriter(const std::string& name, bool type9, double rate, int bits, int channels,
              std::size_t block_bytes)
        : out_(name), type9_(type9), rate_(rate), bits_(bits), channels_(channels),
          block_bytes_(block_bytes) {
        out_.Text("Creative Voice File\x1A", 20);
        const unsigned version = type9 ? 0x0114 : 0x010A;
        // The header's own size, 20 + 3 * 2, which is where the first block starts. The last word
        // is a check on the version: 0x010A gives 0x1129.
        out_.U16(26);
        out_.U16(version);
        out_.U16((~version + 0x1234u) & 0xFFFFu);
    }

    void Write(const std::vector<float>& samples) override {
        const std::size_t frame = static_cast<std::size_t>(bits_ / 8 * channels_);
        // Without a block size each call makes one block. A block's length field has 24 bits, so
        // one call must stay below 16 MiB with the block's own fields.
        if (block_bytes_ == 0) {
            Block(samples, samples.size() * frame);
            return;
        }
        // The bytes of a frame may straddle two blocks.
        out_.Samples(samples, bits_, channels_, &pending_);
        std::size_t at = 0;
        while (pending_.size() - at >= block_bytes_) {
            BlockBytes(pending_.data() + at, block_bytes_);
            at += block_bytes_;
        }
        // The rest waits for the next Write or for Close: with blocks of 1,000 bytes, 1,500
        // pending leave 500.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void Close() override {
        if (!pending_.empty()) BlockBytes(pending_.data(), pending_.size());
        // A block type of 0 ends the file, so nothing may be written after it.
        out_.U8(0);
        out_.Close();
    }

private:
    void Block(const std::vector<float>& samples, std::size_t size) {
        Head(size);
        out_.Samples(samples, bits_, channels_);
    }

    void BlockBytes(const char* bytes, std::size_t size) {
        Head(size);
        out_.Text(bytes, size);
    }

    // Writes what precedes the samples of a block. Only the first block carries the format, so all
    // later samples must share it.
    void Head(std::size_t size) {
        const unsigned bytes = static_cast<unsigned>(size);
        if (!first_) {
            // The rest goes on in continuation blocks, as ffmpeg writes it.
            out_.U8(2);
            out_.U24(bytes);
        } else if (type9_) {
            out_.U8(9);
            // The 12 bytes are the fields that follow: rate 4, bits 1, channels 1, format 2,
            // reserved 4.
            out_.U24(bytes + 12);
            out_.U32(static_cast<std::uint32_t>(rate_));
            out_.U8(static_cast<unsigned>(bits_));
            out_.U8(static_cast<unsigned>(channels_));
            out_.U16(bits_ == 16 ? 4 : 0);
            out_.U32(0);
        } else {
            if (channels_ == 2 || bits_ == 16) {
                // The extended block carries what a plain sound block cannot.
                out_.U8(8);
                out_.U24(4);
                // The rate as a time constant over all channels: 44,100 Hz in stereo gives 65,536
                // - 2,902 = 62,634.
                out_.U16(static_cast<unsigned>(65536 - std::lround(256000000.0 / (channels_ * rate_))));
                out_.U8(bits_ == 16 ? 4 : 0);
                out_.U8(channels_ == 2 ? 1 : 0);
            }
            out_.U8(1);
            out_.U24(bytes + 2);
            // A coarser constant, in whole microseconds per sample: 44,100 Hz gives 256 - 23 =
            // 233. After an extended block, readers go by that block's values instead.
            out_.U8(static_cast<unsigned>(256 - std::lround(1000000.0 / rate_)));
            out_.U8(bits_ == 16 ? 4 : 0);
        }
        first_ = false;
    }

    BinaryOut out_;
    bool type9_;
    double rate_;
    int bits_;
    int channels_;
    std::size_t block_bytes_;
    std::vector<char> pending_;
    bool first_ = true;
};

class WavWriter : public PcmFileWriter {
public:
    WavWriter(const std::string& name, double rate, int bits, int channels)
        : out_(name), bits_(bits), channels_(channels) {
        out_.Text("RIFF", 4);
        // This size and the one after "data" are not known yet; Close fills them in at offsets 4
        // and 40, so the order and widths of these fields must not change.
        out_.U32(0);
        out_.Text("WAVEfmt ", 8);
        out_.U32(16);
        out_.U16(1);
        out_.U16(static_cast<unsigned>(channels));
        out_.U32(static_cast<std::uint32_t>(rate));
        out_.U32(static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(bits / 8 * channels));
        out_.U16(static_cast<unsigned>(bits / 8 * channels));
        out_.U16(static_cast<unsigned>(bits));
        out_.Text("data", 4);
        out_.U32(0);
    }

    void Write(const std::vector<float>& samples) override {
        out_.Samples(samples, bits_, channels_);
        data_ += samples.size() * static_cast<std::size_t>(bits_ / 8 * channels_);
    }

    void Close() override {
        // A chunk takes an even number of bytes. The filler counts in the RIFF size but not in the
        // data size: 3 bytes of samples give 40 and 3. It must be written before the first Seek,
        // while the position is still at the end.
        if (data_ & 1) out_.U8(0);
        out_.Seek(4);
        out_.U32(static_cast<std::uint32_t>(36 + data_ + (data_ & 1)));
        out_.Seek(40);
        out_.U32(static_cast<std::uint32_t>(data_));
        out_.Close();
    }

private:
    BinaryOut out_;
    int bits_;
    int channels_;
    std::size_t data_ = 0;
};

}  // namespace

// Throws when the file cannot be created. `block_bytes` matters to VOC only, where 0 means one
// block per Write. The caller must call Close, since the destructors complete neither format.
std::unique_ptr<PcmFileWriter> OpenPcmFile(const std::string& name, Container container,
                                           double rate, int bits, int channels,
                                           std::size_t block_bytes) {
    if (container == Container::wav) return std::make_unique<WavWriter>(name, rate, bits, channels);
    return std::make_unique<VocWriter>(name, container == Container::voc_type9, rate, bits, channels,
                                       block_bytes);
}

}  // namespace tapesynth
