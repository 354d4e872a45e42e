#pragma once
// Our own tape synthesiser, for tests, the sample recording and the
// benchmark: CPC firmware records rendered to PCM the way a cassette deck
// would play them, with the faults of a real transfer when asked
// (noise, hum-free DC offset, fading level, wrong speed, inverted phase).

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tapesynth {

struct CpcFile {
    std::string name;
    int type = 0;  // header file type byte: 0 BASIC, 2 binary, ...
    int load = 0x0170;
    int entry = 0;
    std::vector<std::uint8_t> data;
};

using Bytes = std::vector<std::uint8_t>;

// The CRC the firmware stores after each segment (CRC-16, polynomial
// 0x1021, from 0xFFFF, inverted), computed here bit by bit as a shift
// register would, independently of the converter's own.
std::uint16_t FirmwareCrc(const std::uint8_t* data, std::size_t size);

// A record as the firmware frames it: sync byte, the content in segments of
// 256 bytes (the last padded with zeros), each with its CRC, then
// `trailer` bytes of 0xFF.
Bytes Frame(std::uint8_t sync, const Bytes& content, std::size_t trailer = 4);

// The records the firmware writes for a file: header, data, header, data...
// each as sync byte, segments with their CRCs, and trailer.
std::vector<Bytes> FirmwareRecords(const CpcFile& file, std::size_t trailer = 4);

// A small BASIC-style program, the same every time.
CpcFile SampleProgram(const std::string& name, std::size_t size);

// A line of Locomotive BASIC as typed, in the few keywords our programs use
// (CLS, PRINT, REM, END; statements joined by ':'; no numbers outside
// strings and remarks).
struct BasicLine {
    int number = 10;
    std::string text;
};

// The program as BASIC stores it and saves it: each line its length, its
// number and its tokens, then a line of length 0. Throws std::invalid_argument
// on what it cannot tokenise.
CpcFile BasicProgram(const std::string& name, const std::vector<BasicLine>& lines);

// The program the sample recording holds: it clears the screen and prints
// `kSampleGreeting` and a second line; remarks make it two blocks long.
inline constexpr const char* kSampleGreeting = "REELMATE SAMPLE";
inline constexpr const char* kSampleSecondLine = "Loaded by a CPC from a VOC2TZX image";
CpcFile Sample();

struct RenderOptions {
    double rate = 44100;
    double baud = 1000;
    double speed = 1.0;  // 1.05: the deck runs 5 % fast
    double amplitude = 0.7;
    double bandwidth = 7000;  // Hz, of the deck's low-pass
    bool invert = false;
    double noise = 0;       // standard deviation, full scale 1
    double dc = 0;          // offset, full scale 1
    double fade = 0;        // depth of a slow level change, 0 to 1
    double fade_hz = 0.3;
    double wow = 0;  // the speed swings by this fraction ...
    double wow_hz = 0.5;  // ... this many times a second
    int leader_pulses = 4096;
    double lead_in = 0.5;       // silence before the first record, seconds
    bool steady_lead_in = false;  // the lead-in holds a constant level, as decks and tape2wav do
    std::size_t trailer = 4;    // 0xFF bytes after each record's last CRC
    double record_gap = 0.05;   // between a header and its data
    double block_gap = 1.5;     // between blocks
    unsigned seed = 1;
};

using SampleSink = std::function<void(const std::vector<float>&)>;

// Called for every pulse of a record, counted from the first leader pulse
// (the leader, the two sync pulses, then two pulses per bit); appends to
// `played` what the tape plays instead: the pulse itself, pieces of it, or
// nothing. Faults are injected this way.
using PulseHook =
    std::function<void(std::size_t index, double length, std::vector<double>& played)>;

class Renderer {
public:
    Renderer(const RenderOptions& options, SampleSink sink);
    // One pulse of the signal, `length` T-states long at the nominal speed.
    void Pulse(double length);
    void Silence(double seconds);
    // A level held for `seconds`, as tape2wav plays a pause; the next pulse
    // swings away from it.
    void Hold(double seconds);
    // A firmware record: leader, sync bit, bytes, at the renderer's baud.
    void Record(const Bytes& bytes, const PulseHook& hook = nullptr);
    void Flush();

    double ZeroPulse() const;
    double OnePulse() const { return 2 * ZeroPulse(); }

private:
    void Level(double level, double seconds);
    void Emit(float value);

    RenderOptions options_;
    SampleSink sink_;
    std::vector<float> out_;
    double time_in_sample_ = 0;  // seconds into the current sample
    double accumulated_ = 0;     // level times time, for the current sample
    double smoothed_ = 0;
    double smoothing_ = 0;
    double level_ = 1;
    double clock_ = 0;  // seconds
    std::mt19937 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
};

// Renders whole files with the gaps a CPC leaves between records; `hook`
// is given each record's number (from 0) and its pulses.
void RenderFiles(const std::vector<CpcFile>& files, Renderer& renderer,
                 const RenderOptions& options,
                 const std::function<PulseHook(std::size_t record)>& hooks = nullptr);

// Writers that take samples as they come.
class PcmFileWriter {
public:
    virtual ~PcmFileWriter() = default;
    virtual void Write(const std::vector<float>& samples) = 0;
    virtual void Close() = 0;
};

enum class Container { voc_type1, voc_type9, wav };

// `block_bytes` > 0 cuts a VOC's sound into a first block and continuation
// blocks of at most that many bytes, as some writers do.
std::unique_ptr<PcmFileWriter> OpenPcmFile(const std::string& name, Container container,
                                           double rate, int bits, int channels = 1,
                                           std::size_t block_bytes = 0);

}  // namespace tapesynth
