#include <algorithm>
#include <memory>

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
    piece.bytes = copy->data();
    return copy;
}

bool SampleSource::Next(std::vector<float>& samples, double& rate) {
    PcmPiece piece;
    if (!NextPiece(piece)) return false;
    rate = piece.rate;
    ToMono(piece.bytes, piece.Bytes(), piece.format, samples);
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

std::unique_ptr<SampleSource> OpenRecording(std::unique_ptr<BinaryFile> file) {
    std::uint8_t start[32] = {};
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), sizeof start));
    file->Take(start, size, "the header");
    file->Seek(0);
    // Ours first: libsndfile cannot read the VOC files that pass 16 MB.
    if (LooksLikeVoc(start, size)) return OpenVoc(std::move(file));
    if (LooksLikeCsw(start, size)) return OpenCsw(std::move(file));
    if (auto source = OpenSndfile(file)) return source;
    throw InputError("'" + file->name() + "' is not a recording VOC2TZX reads (" +
                     kRecordingFormats + ").");
}

}  // namespace voc2tzx
