#pragma once
// A recording read piece by piece: mono samples between -1 and 1, each piece
// with its own sample rate, so that memory stays flat whatever the length.

#include <memory>
#include <string>
#include <vector>

#include "voc2tzx/Pcm.h"

namespace voc2tzx {

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Replaces `samples` with the next piece; false once the recording ends.
    virtual bool Next(std::vector<float>& samples, double& rate) = 0;
    // For the report: kind of file and format, e.g. "VOC, 44100 Hz, 8-bit mono".
    virtual std::string Description() const = 0;
    // Notes about oddities met while reading, for the report.
    virtual std::vector<std::string> TakeNotes() { return {}; }

    // The left and right channel of the last piece, when it was stereo;
    // else both empty.
    const std::vector<float>& Channel(int c) const { return channels_[c]; }

protected:
    // The mix into `mix`, and the first two channels of a stereo piece.
    void Decode(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format,
                std::vector<float>& mix) {
        ToMono(bytes, count, format, mix);
        for (int c = 0; c < 2; ++c) {
            if (format.channels >= 2) {
                ChannelOf(bytes, count, format, c, channels_[c]);
            } else {
                channels_[c].clear();
            }
        }
    }

    // A source that hands on another's pieces hands on their channels too.
    void KeepChannelsOf(const SampleSource& inner) {
        channels_[0] = inner.channels_[0];
        channels_[1] = inner.channels_[1];
    }

    // The last piece was made without Decode: as mono.
    void KeepNoChannels() {
        channels_[0].clear();
        channels_[1].clear();
    }

private:
    std::vector<float> channels_[2];
};

// Opens a Creative Voice or WAV file, told apart by content. Throws
// InputError when it cannot be read or is neither.
std::unique_ptr<SampleSource> OpenRecording(const std::string& file_name);

class BinaryFile;
// The same for a file already opened, or bytes held in memory.
std::unique_ptr<SampleSource> OpenRecording(std::unique_ptr<BinaryFile> file);

}  // namespace voc2tzx
