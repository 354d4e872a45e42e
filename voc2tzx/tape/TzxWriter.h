#pragma once
// Writes a TZX 1.20 tape image under a temporary name beside the final one
// and renames it only when all is written, so that no half-written image is
// ever left under the final name.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/tape/ImageItem.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/decode/KeptPart.h"

namespace voc2tzx {

// A CPC's firmware misses a leader that begins as its motor starts: a 2000
// baud leader lasts 1.35 s, and the tape needs about 2 s to come up to speed.
constexpr double kLeastLeadInMs = 2000;

class TzxWriter {
  public:
    // Throws InputError when the temporary file cannot be made.
    explicit TzxWriter(std::string final_name);
    // Writes into memory instead: `image` receives the image on Commit only.
    explicit TzxWriter(std::vector<std::uint8_t>& image);
    TzxWriter(const TzxWriter&) = delete;
    TzxWriter& operator=(const TzxWriter&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~TzxWriter();

    void TextDescription(const std::string& text);
    // The silence before the first record, `seconds` long as recorded, as a
    // pause of at least kLeastLeadInMs; returns the milliseconds written.
    double LeadIn(double seconds);
    // The record's bits with its timings; `std_percent` > 0 writes a record
    // near a standard speed with that speed's exact timings.
    void WriteRecord(const Record& record, int std_percent);
    // A part kept from the tape: its blocks, then its pause. A tone, two
    // sync pulses and data by full cycles make one turbo block.
    void WritePart(const KeptPart& part);
    int blocks() const { return blocks_; }
    // What the check needs: the bytes written so far, and each record and
    // kept part by its first block and its place in the recording.
    const std::vector<std::uint8_t>& bytes() const { return written_; }
    const std::vector<ImageItem>& items() const { return items_; }

    // Throws InputError when writing or renaming failed.
    void Commit();

  private:
    void Put(const std::vector<std::uint8_t>& block);
    void Pause(double ms);
    void Tone(int pulse, int count);
    void Pulses(const std::vector<std::uint16_t>& pulses);
    // A data block (a record's, a part's): `block` holds its fields before
    // the bits used of its last byte; then its pause, as far as it holds it.
    void DataBlock(std::vector<std::uint8_t> block, int used_bits,
                   const std::vector<std::uint8_t>& bytes, double pause_ms);
    void SinglePulseData(const KeptBlock& data, double pause_ms);

    std::string final_name_;
    std::string temp_name_;
    std::FILE* file_ = nullptr;
    std::vector<std::uint8_t>* image_ = nullptr;  // set when writing into memory
    std::vector<std::uint8_t> written_;
    bool failed_ = false;
    bool committed_ = false;
    int blocks_ = 0;
    std::vector<ImageItem> items_;
    int records_ = 0, parts_ = 0;
};

// The timings a record is written with.
struct BlockTimings {
    int pilot = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0;
    bool standard = false;  // snapped to 1000 or 2000 baud
};
BlockTimings TimingsFor(const Record& record, int std_percent);

}  // namespace voc2tzx
