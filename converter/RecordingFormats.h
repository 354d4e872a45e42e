#pragma once
// The recordings the converter reads, as one table: what each is called in
// the converter's help and messages, the open dialog's filter it is listed
// under, its file name patterns, and which of the converter's readers reads
// it. The converter picks its readers from it; the front end's open dialog
// and the converter's texts are made from it, so the two cannot disagree.

#include <span>
#include <string>
#include <string_view>

namespace converter {

enum class RecordingReader { voc, csw, sound_file };

struct RecordingFormat {
    std::string_view name;
    std::string_view filter;    // formats in a row with the same filter share it
    std::string_view patterns;  // as a dialog filter lists them, ';' between
    RecordingReader reader;
};

inline constexpr RecordingFormat kRecordingFormats[] = {
    {"VOC", "VOC Files", "*.VOC", RecordingReader::voc},
    {"WAV", "WAV Files", "*.WAV", RecordingReader::sound_file},
    {"RF64", "WAV Files", "*.RF64", RecordingReader::sound_file},
    {"W64", "WAV Files", "*.W64", RecordingReader::sound_file},
    {"FLAC", "FLAC Files", "*.FLAC", RecordingReader::sound_file},
    {"AIFF", "AIFF Files", "*.AIF;*.AIFF;*.AIFC", RecordingReader::sound_file},
    {"Ogg", "Ogg Files", "*.OGG;*.OGA;*.OPUS", RecordingReader::sound_file},
    {"CSW", "CSW Files", "*.CSW", RecordingReader::csw},
};

// "VOC, WAV, RF64, W64, FLAC, AIFF, Ogg, CSW".
std::string RecordingFormatNames(std::span<const RecordingFormat> formats = kRecordingFormats);

// The open dialog's filter, "description|patterns" pairs joined by '|': every
// recording at once first, then each filter of the table, then all files.
std::string RecordingDialogFilter(std::span<const RecordingFormat> formats = kRecordingFormats);

}  // namespace converter
