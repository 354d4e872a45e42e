/*
 * Turns decoded records and kept tape parts into TZX blocks, with pulse lengths in whole T-states.
 * The header goes out on construction, and the caller then adds the text, lead-in, records and
 * parts in tape order, because blocks are only ever appended. Each block is built as a byte vector
 * and passed through Put, which adds it to the copy in memory and, when writing to disk, to the
 * temporary file. The block counter rises with each block, so the item list can say where a record
 * or part begins. Commit comes last, once; without it the destination is left untouched.
 */
#include "voc2tzx/tape/TzxWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Files.h"
#include "voc2tzx/input/InputError.h"

namespace voc2tzx {
namespace {

constexpr std::uint8_t kTurboBlock = 0x11;
constexpr std::uint8_t kPureTone = 0x12;
constexpr std::uint8_t kPulseSequence = 0x13;
constexpr std::uint8_t kPureData = 0x14;
constexpr std::uint8_t kGeneralizedData = 0x19;
constexpr std::uint8_t kPauseBlock = 0x20;
constexpr std::uint8_t kTextBlock = 0x30;
constexpr int kMostPulsesInSequence = 255;
constexpr int kMostToneCount = 65535;
constexpr double kLongestPauseMs = 65535;
constexpr std::uint8_t kHeader[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

// Pulse lengths of a 0 bit and a 1 bit. A bit is two equal pulses, so the first pair averages 1167
// + 2333 = 3500 T-states a bit, 1000 baud at 3.5 MHz; the second gives 2000.
struct Standard {
    int zero, one;
};
constexpr Standard kStandards[] = {{1167, 2333}, {583, 1167}};

// Keeps a length within a 16-bit field and above zero: 0.3 becomes 1, 70000 becomes 65535.
int TStates(double length) { return static_cast<int>(std::clamp(std::lround(length), 1L, 65535L)); }

// Low byte first: 2333 (0x091D) is stored as 1D 09.
void PutU16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutU24(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t value) {
    PutU24(out, value);
    out.push_back(static_cast<std::uint8_t>((value >> 24) & 0xFF));
}

// The share of a pause that fits a data block's 16-bit field: 70000 gives 65535 and a negative
// pause gives 0. The caller passes the remainder to Pause.
int OwnPause(double ms) {
    return static_cast<int>(std::min(std::round(std::max(ms, 0.0)), kLongestPauseMs));
}

// A tone, two sync pulses and data by full cycles: what a turbo block plays.
bool TurboPart(const std::vector<KeptBlock>& b) {
    using Kind = KeptBlock::Kind;
    // The count limit matters because a turbo block has a single 16-bit leader count; a longer
    // tone must be split by Tone instead.
    return b.size() == 3 && b[0].kind == Kind::tone && b[0].count <= kMostToneCount &&
           b[1].kind == Kind::pulses && b[1].pulses.size() == 2 && b[2].kind == Kind::data &&
           !b[2].single_pulse && !b[2].bytes.empty();
}

}  // namespace

// Rounds the measured pulses, using the zero pulse for a sync pulse that was not measured, then
// may replace all five lengths with a standard's.
BlockTimings TimingsFor(const Record& record, int std_percent) {
    BlockTimings t;
    t.pilot = TStates(record.leader_pulse);
    t.zero = TStates(record.zero_pulse);
    t.one = TStates(record.one_pulse);
    t.sync1 = TStates(record.sync1 > 0 ? record.sync1 : record.zero_pulse);
    t.sync2 = TStates(record.sync2 > 0 ? record.sync2 : record.zero_pulse);
    if (std_percent > 0) {
        // The nearest standard, when it lies within the given distance.
        double nearest = std_percent / 100.0;
        // `nearest` starts as the limit and shrinks with each match, so the closer standard wins.
        // With 10 percent and a one pulse of 2200, the first is 133 / 2333 = 0.057 away and is
        // taken; the second, 0.885 away, is not.
        for (const Standard& s : kStandards) {
            const double distance = std::fabs(record.one_pulse - s.one) / s.one;
            if (distance <= nearest) {
                // Only the one pulse is compared, yet all timings change together: the leader
                // takes the one length and both sync pulses the zero length.
                t = {s.one, s.zero, s.zero, s.zero, s.one, true};
                nearest = distance;
            }
        }
    }
    return t;
}

TzxWriter::TzxWriter(std::string final_name) : final_name_(std::move(final_name)) {
    platform::FileBeside beside = platform::CreateFileBeside(final_name_);
    if (!beside.file) {
        throw InputError("Cannot write the tape image '" + final_name_ + "': " + beside.reason +
                         ".");
    }
    file_ = beside.file;
    temp_name_ = beside.name;
    // The file must be set before this, since Put writes to it whenever there is no memory image.
    // The header is not counted as a block.
    Put({std::begin(kHeader), std::end(kHeader)});
}

// Only the address is kept, so the vector must outlive the call to Commit.
TzxWriter::TzxWriter(std::vector<std::uint8_t>& image) : image_(&image) {
    Put({std::begin(kHeader), std::end(kHeader)});
}

TzxWriter::~TzxWriter() {
    // Commit clears the pointer after closing, so the file is not closed twice. In memory mode
    // both the file and the temporary name are unset and nothing happens here.
    if (file_) std::fclose(file_);
    if (!committed_ && !temp_name_.empty()) platform::DeleteFile(temp_name_);
}

void TzxWriter::Put(const std::vector<std::uint8_t>& block) {
    // Kept in memory for the check either way: an hour's image is a few MB.
    written_.insert(written_.end(), block.begin(), block.end());
    // A short write is only remembered; Commit turns it into an error.
    if (!image_ && std::fwrite(block.data(), 1, block.size(), file_) != block.size()) failed_ = true;
}

void TzxWriter::TextDescription(const std::string& text) {
    // The length field is one byte, so at most 255 bytes of text are kept.
    const std::string cut = text.substr(0, 255);
    std::vector<std::uint8_t> block{kTextBlock, static_cast<std::uint8_t>(cut.size())};
    block.insert(block.end(), cut.begin(), cut.end());
    Put(block);
    ++blocks_;
}

double TzxWriter::LeadIn(double seconds) {
    // 0.5 s becomes 2000 ms, while 3.2 s stays 3200.
    const double ms = std::max(std::round(seconds * 1000), kLeastLeadInMs);
    Pause(ms);
    return ms;
}

void TzxWriter::Pause(double ms) {
    // A turbo block's own pause holds at most 65535 ms; the rest goes into
    // pause blocks (never 0, which would stop the tape).
    while (ms >= 1) {
        // 70000 ms gives blocks of 65535 and 4465. Rounding may leave a remainder under 1 or below
        // zero (1.6 is written as 2, leaving -0.4), which ends the loop.
        const int part = static_cast<int>(std::min(std::round(ms), kLongestPauseMs));
        std::vector<std::uint8_t> block{kPauseBlock};
        PutU16(block, part);
        Put(block);
        ++blocks_;
        ms -= part;
    }
}

void TzxWriter::WriteRecord(const Record& record, int std_percent) {
    ++records_;
    // Must come before the first Put, while the block counter still equals the index of this
    // record's first block. A record without a positive number gets its running count.
    items_.push_back({ImageItem::Kind::record, record.number > 0 ? record.number : records_, record.start, static_cast<std::uint32_t>(blocks_)});
    const BlockTimings t = TimingsFor(record, std_percent);
    const int used = record.UsedBitsInLastByte();
    // At least 1 ms, so even a record followed by no silence ends in a pause.
    const double pause = std::max(record.pause_ms, 1.0);

    // A turbo block has room for just two sync pulses and plays each bit as two pulses; other
    // records are split into tone, pulse and data blocks.
    const bool plain = record.skipped.empty() && record.bit_kind == BitKind::full_cycle;
    if (plain) {
        std::vector<std::uint8_t> block{kTurboBlock};
        for (int v : {t.pilot, t.sync1, t.sync2, t.zero, t.one}) PutU16(block, v);
        PutU16(block, std::min(record.leader_pulses, 65535));
        DataBlock(std::move(block), used, record.bytes, pause);
        return;
    }

    // Leader, then the pulses kept as they were, then the bits.
    std::vector<std::uint8_t> tone{kPureTone};
    PutU16(tone, t.pilot);
    PutU16(tone, std::min(record.leader_pulses, 65535));
    Put(tone);
    ++blocks_;

    std::vector<int> pulses;
    for (double p : record.skipped) pulses.push_back(TStates(p));
    // Kept pulses stand in place of the sync pulses; without them the two sync pulses are still
    // needed before the bits.
    if (record.skipped.empty()) pulses = {t.sync1, t.sync2};
    if (record.bit_kind == BitKind::single_pulse) {
        for (int bit = 0; bit < record.bits; ++bit) {
            // Bit 10 is byte 1, mask 0x20. The bytes must cover all the record's bits.
            const bool one = record.bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8));
            pulses.push_back(one ? t.one : t.zero);
        }
    }
    // 600 pulses become sequences of 255, 255 and 90.
    for (std::size_t at = 0; at < pulses.size(); at += kMostPulsesInSequence) {
        const std::size_t count = std::min<std::size_t>(kMostPulsesInSequence, pulses.size() - at);
        std::vector<std::uint8_t> block{kPulseSequence, static_cast<std::uint8_t>(count)};
        for (std::size_t i = 0; i < count; ++i) PutU16(block, pulses[at + i]);
        Put(block);
        ++blocks_;
    }

    if (record.bit_kind == BitKind::full_cycle && !record.bytes.empty()) {
        std::vector<std::uint8_t> block{kPureData};
        PutU16(block, t.zero);
        PutU16(block, t.one);
        DataBlock(std::move(block), used, record.bytes, pause);
    } else {
        // No data block was written to carry the pause, so it gets its own.
        Pause(pause);
    }
}

void TzxWriter::WritePart(const KeptPart& part) {
    items_.push_back({ImageItem::Kind::part, ++parts_, part.start, static_cast<std::uint32_t>(blocks_)});
    const std::vector<KeptBlock>& blocks = part.blocks;
    if (TurboPart(blocks)) {
        std::vector<std::uint8_t> block{kTurboBlock};
        for (int v : {blocks[0].pulse, int{blocks[1].pulses[0]}, int{blocks[1].pulses[1]},
                      blocks[2].zero, blocks[2].one}) {
            PutU16(block, TStates(v));
        }
        // Fits 16 bits, as TurboPart has checked the count.
        PutU16(block, blocks[0].count);
        DataBlock(std::move(block), blocks[2].used_bits, blocks[2].bytes, part.pause_ms);
        return;
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const KeptBlock& b = blocks[k];
        // The pause goes into the last block where it has a field for one.
        const double pause = k + 1 == blocks.size() ? part.pause_ms : 0;
        if (b.kind == KeptBlock::Kind::tone) {
            Tone(b.pulse, b.count);
        } else if (b.kind == KeptBlock::Kind::pulses) {
            Pulses(b.pulses);
        } else if (b.bytes.empty()) {
            // SinglePulseData subtracts one from the byte count, so empty data must not reach it.
            continue;
        } else if (b.single_pulse) {
            SinglePulseData(b, pause);
        } else {
            std::vector<std::uint8_t> block{kPureData};
            PutU16(block, TStates(b.zero));
            PutU16(block, TStates(b.one));
            DataBlock(std::move(block), b.used_bits, b.bytes, pause);
        }
    }
    // Tones, pulse sequences and skipped empty data have no pause field, so a part ending in one,
    // or having no blocks, gets its pause here; otherwise the last data block has already written
    // it.
    if (blocks.empty() || blocks.back().kind != KeptBlock::Kind::data ||
        blocks.back().bytes.empty()) {
        Pause(part.pause_ms);
    }
}

void TzxWriter::Tone(int pulse, int count) {
    // 100000 pulses become tones of 65535 and 34465; a count of zero or less writes nothing.
    while (count > 0) {
        const int now = std::min(count, kMostToneCount);
        std::vector<std::uint8_t> block{kPureTone};
        PutU16(block, TStates(pulse));
        PutU16(block, now);
        Put(block);
        ++blocks_;
        count -= now;
    }
}

void TzxWriter::Pulses(const std::vector<std::uint16_t>& pulses) {
    for (std::size_t at = 0; at < pulses.size(); at += kMostPulsesInSequence) {
        const std::size_t count = std::min<std::size_t>(kMostPulsesInSequence, pulses.size() - at);
        std::vector<std::uint8_t> block{kPulseSequence, static_cast<std::uint8_t>(count)};
        for (std::size_t i = 0; i < count; ++i) PutU16(block, TStates(pulses[at + i]));
        Put(block);
        ++blocks_;
    }
}

void TzxWriter::DataBlock(std::vector<std::uint8_t> block, int used_bits,
                          const std::vector<std::uint8_t>& bytes, double pause_ms) {
    const int own_pause = OwnPause(pause_ms);
    block.push_back(static_cast<std::uint8_t>(used_bits));
    PutU16(block, own_pause);
    PutU24(block, bytes.size());
    block.insert(block.end(), bytes.begin(), bytes.end());
    Put(block);
    ++blocks_;
    // Follows the data block so that the remainder extends its pause: 70000 ms leaves 4465 here,
    // and a rounding remainder writes nothing.
    Pause(pause_ms - own_pause);
}

void TzxWriter::SinglePulseData(const KeptBlock& data, double pause_ms) {
    // Generalised data with no pilot and two symbols of one pulse each,
    // each pulse changing the level: a bit a pulse, most significant first.
    const int own_pause = OwnPause(pause_ms);
    // Three bytes with 5 bits used in the last give 8 * 2 + 5 = 21 bits.
    const std::size_t bits = 8 * (data.bytes.size() - 1) + static_cast<std::size_t>(data.used_bits);
    // Pause, pilot counts, data counts, then two symbols of a flag byte and a 16-bit length: 20
    // bytes. The block length covers these and the data, but not the id or itself.
    constexpr std::size_t kFields = 2 + 6 + 6 + 2 * 3;
    std::vector<std::uint8_t> block{kGeneralizedData};
    PutU32(block, kFields + data.bytes.size());
    PutU16(block, own_pause);
    PutU32(block, 0);  // no pilot or sync symbols
    block.push_back(0);
    block.push_back(0);
    PutU32(block, bits);
    block.push_back(1);  // pulses per symbol
    block.push_back(2);  // symbols
    // The order matters: symbol 0 is the zero pulse and symbol 1 the one pulse, so data bits
    // select symbols directly.
    for (int length : {data.zero, data.one}) {
        block.push_back(0);  // the pulse flips the level
        PutU16(block, TStates(length));
    }
    block.insert(block.end(), data.bytes.begin(), data.bytes.end());
    Put(block);
    ++blocks_;
    Pause(pause_ms - own_pause);
}

void TzxWriter::Commit() {
    // The bytes are moved out, so anything reading them through bytes() must do so before this.
    if (image_) {
        *image_ = std::move(written_);
        committed_ = true;
        return;
    }
    // Flushing and closing both run before either result is tested, and the file is closed before
    // it is renamed. On a throw `committed_` stays false, so the destructor deletes the temporary
    // file.
    const bool flushed = platform::FlushToDisk(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !flushed || !closed) {
        throw InputError("Writing the tape image '" + final_name_ +
                         "' failed (is the disk full?); nothing was written.");
    }
    if (auto moved = platform::MoveReplacing(temp_name_, final_name_); !moved.ok) {
        throw InputError("Cannot store the tape image as '" + final_name_ + "': " + moved.reason +
                         ".");
    }
    committed_ = true;
}

}  // namespace voc2tzx
