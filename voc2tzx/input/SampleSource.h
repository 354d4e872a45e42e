#pragma once
// A recording read piece by piece, so that memory stays flat whatever the
// length: each piece as stored (8- or 16-bit frames) with its own sample
// rate, or, for whoever wants them, as samples between -1 and 1.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/LargeMemory.h"
#include "voc2tzx/input/Pcm.h"

namespace voc2tzx {

// The most bytes a piece holds, whatever the source.
constexpr std::size_t kMostPieceBytes = std::size_t{1} << 20;

// The bytes of pieces as read: large buffers.
using PieceBytes = std::vector<std::uint8_t, platform::LargeAllocator<std::uint8_t>>;

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // The next piece as stored; false once the recording ends. Its bytes
    // stay as they are until the second call after this one, so that one
    // piece can be worked on while the next is read.
    virtual bool NextPiece(PcmPiece& piece) = 0;
    // For the report: kind of file and format, e.g. "VOC, 44100 Hz, 8-bit mono".
    virtual std::string Description() const = 0;
    // Notes about oddities met while reading, for the report.
    virtual std::vector<std::string> TakeNotes() { return {}; }
    // The buffer the last piece's bytes lie in, for whoever keeps the piece
    // longer: while it is held, the source reads into others. None where
    // the source cannot spare it; the piece is then copied to be kept.
    virtual std::shared_ptr<const PieceBytes> LastPieceBuffer() const { return nullptr; }

    // The next piece as mono samples (the channels averaged) into `samples`;
    // false once the recording ends.
    bool Next(std::vector<float>& samples, double& rate);
    // The left and right channel of the last piece Next gave, when it was
    // stereo; else both empty.
    const std::vector<float>& Channel(int c) const { return channels_[c]; }

private:
    std::vector<float> channels_[2];
};

// The buffer a piece's bytes lie in, `buffer` where the source gave one;
// else the piece is copied to a buffer of its own, which `piece` then
// points into, so that it can be held after the source reads on.
std::shared_ptr<const PieceBytes> HeldBuffer(PcmPiece& piece, std::shared_ptr<const PieceBytes> buffer);

// Opens a recording of any format of converter::kRecordingFormats, told
// apart by content. Throws InputError when it cannot be read or is none.
std::unique_ptr<SampleSource> OpenRecording(const std::string& file_name);

class BinaryFile;
// The same for a file already opened, or bytes held in memory.
std::unique_ptr<SampleSource> OpenRecording(std::unique_ptr<BinaryFile> file);

}  // namespace voc2tzx
