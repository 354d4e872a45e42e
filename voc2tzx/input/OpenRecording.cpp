/*
 * Chooses the reader for a recording by its content and gives sources their common step from
 * stored pieces to float samples. OpenRecording looks at up to 32 bytes, goes back to the start
 * and tries the entries of kReaders in turn until one returns a source. The table is checked at
 * compile time against the converter's list of formats.
 */
#include <algorithm>
#include <memory>

#include "converter/RecordingFormats.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/CswReader.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/input/SndfileReader.h"
#include "voc2tzx/input/VocReader.h"

namespace voc2tzx {

std::shared_ptr<const PieceBytes> HeldBuffer(PcmPiece& piece, std::shared_ptr<const PieceBytes> buffer) {
    if (buffer || piece.frames == 0) return buffer;
    auto copy = std::make_shared<PieceBytes>(piece.bytes, piece.bytes + piece.Bytes());
    // The piece must point into the copy, as the source may overwrite the old bytes on a later
    // read.
    piece.bytes = copy->data();
    return copy;
}

bool SampleSource::Next(std::vector<float>& samples, double& rate) {
    PcmPiece piece;
    if (!NextPiece(piece)) return false;
    rate = piece.rate;
    ToMono(piece.bytes, piece.Bytes(), piece.format, samples);
    // A recording of more than two channels gives its first two here, while the mono mix averages
    // them all.
    for (int c = 0; c < 2; ++c) {
        if (piece.format.channels >= 2) {
            ChannelOf(piece.bytes, piece.Bytes(), piece.format, c, channels_[c]);
        } else {
            channels_[c].clear();
        }
    }
    return true;
}

std::unique_ptr<SampleSource> OpenRecording(const std::string& file_name) {
    return OpenRecording(std::make_unique<BinaryFile>(file_name));
}

namespace {

// How each reader tells its files apart and opens them, in the order they
// are tried. Ours first: libsndfile cannot read the VOC files that pass
// 16 MB. libsndfile tells its own by opening them (null when none).
struct RecordingReader {
    converter::RecordingReader reader;
    bool (*told_apart)(const std::uint8_t* start, std::size_t size);
    // Takes the pointer by reference so that a reader can decline by returning null and leave the
    // file for the next. One that moves the file out must return a source or throw, since the loop
    // and the final error message still use `file`.
    std::unique_ptr<SampleSource> (*open)(std::unique_ptr<BinaryFile>& file);
};

constexpr RecordingReader kReaders[] = {
    {converter::RecordingReader::voc, LooksLikeVoc,
     [](std::unique_ptr<BinaryFile>& file) { return OpenVoc(std::move(file)); }},
    {converter::RecordingReader::csw, LooksLikeCsw,
     [](std::unique_ptr<BinaryFile>& file) { return OpenCsw(std::move(file)); }},
    {converter::RecordingReader::sound_file, nullptr, OpenSndfile},
};

// Fails the build when a listed format names a reader absent from kReaders. A reader that no
// format names goes unnoticed.
constexpr bool EveryFormatHasItsReader() {
    for (const converter::RecordingFormat& format : converter::kRecordingFormats) {
        if (std::none_of(std::begin(kReaders), std::end(kReaders),
                         [&](const RecordingReader& r) { return r.reader == format.reader; })) {
            return false;
        }
    }
    return true;
}
static_assert(EveryFormatHasItsReader());

}  // namespace

std::unique_ptr<SampleSource> OpenRecording(std::unique_ptr<BinaryFile> file) {
    std::uint8_t start[32] = {};
    // A file of 10 bytes gives a size of 10, which tells the checks how much of the zero-filled
    // array was read.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), sizeof start));
    file->Take(start, size, "the header");
    // The readers expect the file at its start, and Take has moved past the header.
    file->Seek(0);
    for (const RecordingReader& reader : kReaders) {
        if (reader.told_apart && !reader.told_apart(start, size)) continue;
        if (auto source = reader.open(file)) return source;
    }
    throw InputError("'" + file->name() + "' is not a recording VOC2TZX reads (" +
                     converter::RecordingFormatNames() + ").");
}

}  // namespace voc2tzx
