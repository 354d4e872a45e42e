// The verdicts and the exit status say what happened, tape by tape: tapes
// written by our synthesiser, played by tape2wav (and bent by sox where a
// deck would), converted by the real program. A record with no header is
// no damage when its CRCs are good; a firmware record begun and not read is.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/ConverterFixture.h"
#include "converter/MasteredImage.h"
#include "support/HostTools.h"
#include "tools/tapesynth/CustomLoaders.h"

namespace {

using tapesynth::Bytes;
using tapesynth::FirmwareTimings;
using tapesynth::GameBytes;
using tapesynth::TzxTape;

std::string Tzx(const TzxTape& tape) { return std::string(tape.bytes().begin(), tape.bytes().end()); }

// A file's header and data records, as the firmware writes them, with the
// data's segments `damaged` (from 1) given a wrong byte under a right CRC.
std::vector<Bytes> FileRecords(const std::string& name, std::size_t size, const std::vector<int>& damaged = {}) {
    tapesynth::CpcFile file;
    file.name = name;
    file.type = 2;
    file.data = GameBytes(size, static_cast<unsigned>(size));
    auto records = tapesynth::FirmwareRecords(file);
    for (const int segment : damaged) records[1][1 + (segment - 1) * 258 + 5] ^= 0x10;
    return records;
}

void AddFile(TzxTape& tape, const std::vector<Bytes>& records, double baud = 1000) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        tape.Turbo(FirmwareTimings(baud), records[i], i % 2 == 0 ? 50 : 1500);
    }
}

std::string MasteredHeaderless() {
    return testsupport::MasteredImage({tapesynth::Frame(0x16, GameBytes(1024, 1)),
                                       tapesynth::Frame(0x16, GameBytes(2048, 2)),
                                       tapesynth::Frame(0x16, GameBytes(512, 3))},
                                      2000);
}

std::string HeaderlessAtRisingSpeeds() {
    TzxTape tape;
    tape.Pause(2000);
    unsigned seed = 10;
    for (const double baud : {1000.0, 1500.0, 2000.0, 2500.0, 3000.0}) {
        tape.Turbo(FirmwareTimings(baud), tapesynth::Frame(0x16, GameBytes(768, seed++)), 1500);
    }
    return Tzx(tape);
}

// A loader in firmware records, then the block it reads by CAS READ with a
// sync byte of its own, &AA; `bad_segment` > 0 spoils that segment.
std::string LoadersOwnSyncByte(int bad_segment) {
    TzxTape tape;
    tape.Pause(2000);
    AddFile(tape, FileRecords("LOADER", 700));
    Bytes block = tapesynth::Frame(0xAA, GameBytes(2048, 9));
    if (bad_segment > 0) block[1 + (bad_segment - 1) * 258 + 10] ^= 0x01;
    tape.Turbo(FirmwareTimings(2000), block, 1500);
    return Tzx(tape);
}

std::string FiveOfEightSegmentsDamaged() {
    TzxTape tape;
    tape.Pause(2000);
    AddFile(tape, FileRecords("GAME", 2048, {3, 4, 5, 6, 7}));
    return Tzx(tape);
}

// Between two files, a leader and its sync and one bit: a record begun and
// cut off there.
std::string LeaderAndSyncNotRead() {
    TzxTape tape;
    tape.Pause(2000);
    AddFile(tape, FileRecords("FIRST", 700));
    tape.Turbo(FirmwareTimings(1000), {0x00}, 1500, 1);
    AddFile(tape, FileRecords("SECOND", 700));
    return Tzx(tape);
}

// The data record loses 0.3 s of its signal after 600 bytes; its rest plays on.
std::string RemainsAfterADropout() {
    TzxTape tape;
    tape.Pause(2000);
    const auto records = FileRecords("GAME", 1024);
    tape.Turbo(FirmwareTimings(1000), records[0], 50);
    const auto cut = records[1].begin() + 600;
    tape.Turbo(FirmwareTimings(1000), Bytes(records[1].begin(), cut), 300);
    const auto timings = FirmwareTimings(1000);
    tape.PureData(timings.zero, timings.one, Bytes(cut, records[1].end()), 1500);
    return Tzx(tape);
}

// A record whose sync byte loses its second bit: that bit's two pulses
// played as one a one-bit and a half long, which fits no bit.
void TurboLosingASyncBit(TzxTape& tape, const tapesynth::TurboTimings& t, const Bytes& record, int pause_ms) {
    tape.Tone(t.pilot, t.pilot_count);
    std::vector<int> pulses = {t.sync1, t.sync2};
    for (int k = 0; k < 8; ++k) {
        const int half = (record[0] >> (7 - k)) & 1 ? t.one : t.zero;
        if (k == 1) {
            pulses.push_back(3 * t.one / 2);
        } else {
            pulses.insert(pulses.end(), {half, half});
        }
    }
    tape.Pulses(pulses);
    tape.PureData(t.zero, t.one, Bytes(record.begin() + 1, record.end()), pause_ms);
}

// A file of two blocks at 1000 baud, written as one writer does (its first
// block's flag 1), the first header with the sync byte `first_sync`; the
// record `losing` (from 0) loses a bit of its sync byte.
std::string TwoBlocksAt1000(std::uint8_t first_sync = 0x2C, int losing = -1) {
    TzxTape tape;
    const tapesynth::TurboTimings timings;  // 1000 baud: 2,333 and 1,167 T-states
    for (int n = 1; n <= 2; ++n) {
        Bytes header(256, 0);
        const std::string name = "LONGGAME";
        std::copy(name.begin(), name.end(), header.begin());
        const int load = 0x4000 + 2048 * (n - 1);
        const Bytes fields = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n == 2 ? 0xFF : 0), 2,
                              0x00, 0x08, static_cast<std::uint8_t>(load & 0xFF), static_cast<std::uint8_t>(load >> 8),
                              static_cast<std::uint8_t>(n == 1 ? 1 : 0), 0x00, 0x10, 0x00, 0x40};
        std::copy(fields.begin(), fields.end(), header.begin() + 16);
        Bytes data(2048);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(((i * 37 + n * 11) ^ (i >> 3)) & 0xFF);
        const Bytes records[] = {tapesynth::Frame(n == 1 ? first_sync : 0x2C, header), tapesynth::Frame(0x16, data)};
        for (int k = 0; k < 2; ++k) {
            const int pause = k == 0 ? 20 : 1500;
            if (2 * (n - 1) + k == losing) {
                TurboLosingASyncBit(tape, timings, records[k], pause);
            } else {
                tape.Turbo(timings, records[k], pause);
            }
        }
    }
    return Tzx(tape);
}

// A file of two blocks whose first header has a wrong byte under its CRC.
std::string FirstHeaderWithABadCrc() {
    TzxTape tape;
    tape.Pause(2000);
    tapesynth::CpcFile file;
    file.name = "GAME";
    file.type = 2;
    file.data = GameBytes(2048 + 700, 5);
    auto records = tapesynth::FirmwareRecords(file);
    records[0][1 + 20] ^= 0x04;
    AddFile(tape, records);
    return Tzx(tape);
}

std::string Family(const char* name) { return Tzx(tapesynth::FamilyTape(*tapesynth::FindLoaderFamily(name))); }

struct StatusCase {
    std::string name;
    std::function<std::string()> tape;
    std::vector<std::string> sox;  // effects on the played tape; none: as tape2wav plays it
    int status;
    std::vector<std::string> says;
    std::vector<std::string> never;
    std::string bits = "16";  // of the recording sox writes
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ExitStatusTest : public testsupport::ConverterFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatusTest, VerdictsAndStatusSayWhatHappened) {
    if (!testsupport::HaveTool("tape2wav") || !testsupport::HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    const StatusCase& c = GetParam();
    WriteFile("tape.cdt", c.tape());
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("tape2wav"), {"tape.cdt", "played.wav"}), 0);
    std::vector<std::string> sox = {"-R", "played.wav", "-b", c.bits, "in.wav"};
    sox.insert(sox.end(), c.sox.begin(), c.sox.end());
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), sox), 0);
    const int status = Convert({"in.wav", "out.cdt"});
    const std::string report = ReadFile("report.txt");
    EXPECT_EQ(status, c.status) << report;
    for (const auto& piece : c.says) EXPECT_TRUE(Holds(report, piece)) << piece << "\n" << report;
    for (const auto& piece : c.never) EXPECT_FALSE(Holds(report, piece)) << piece << "\n" << report;
    // A status of damage always comes with what to try, and only then.
    EXPECT_EQ(Holds(report, "\nWhat to try:\n"), c.status == voc2tzx::kExitDamaged) << report;
    // Where bits were lost, they were lost from one place to another.
    for (std::size_t at = report.find("bits lost from "); at != std::string::npos;
         at = report.find("bits lost from ", at + 1)) {
        const std::size_t from = at + 15;
        const std::size_t to = report.find(" s to ", from);
        ASSERT_NE(to, std::string::npos) << report;
        EXPECT_NE(report.substr(from, to - from), report.substr(to + 6, to - from)) << report.substr(at, 60);
    }
}

const std::vector<std::string> kNoDamage = {"DAMAGED", "What to try", "/diff", "could not be read"};

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatusTest,
    ::testing::Values(
        StatusCase{"MasteredHeaderlessTape", MasteredHeaderless, {}, 0,
                   {"  1      3.01 s  data    1960 baud  4 segments                   CRCs good\n"
                    "      no header before it, so no length to check",
                    "3 records with no header before them, so no length to check, every CRC good",
                    "Tape image written: 3 records.\n"},
                   kNoDamage},
        // One of each: every count says it in the singular.
        StatusCase{"OneHeaderlessRecord", [] { return testsupport::MasteredImage({tapesynth::Frame(0x16, GameBytes(256, 4))}, 2000); },
                   {}, 0,
                   {"  1      3.01 s  data    1960 baud  1 segment                    CRCs good\n",
                    "\n  1 record with no header before it, so no length to check, every CRC good\n",
                    "Tape image written: 1 record.\n"},
                   {"DAMAGED", "What to try", "1 records", "(s)", "1 segments"}},
        StatusCase{"FiveHeaderlessRecordsAtRisingSpeeds", HeaderlessAtRisingSpeeds, {}, 0,
                   {"  5     ", "2940 baud  3 segments", "5 records with no header before them"}, kNoDamage},
        StatusCase{"LoadersOwnSyncByte", [] { return LoadersOwnSyncByte(0); }, {}, 0,
                   {"sync &AA, 8 segments          CRCs good\n"
                    "      a loader's own sync byte and no header, so no length to check",
                    "\"LOADER\" (binary): 1 of 1 block found, all good"},
                   {"DAMAGED", "What to try", "protected tape", "unknown sync byte"}},
        // Headerless is no pass for a bad CRC.
        StatusCase{"LoadersOwnSyncByteWithABadCrc", [] { return LoadersOwnSyncByte(3); }, {}, 4,
                   {"sync &AA, 7 of 8 segments good", "DAMAGED", "CRC bad in segment 3, read from",
                    "The damaged record from"},
                   {"no length to check"}},
        StatusCase{"FiveOfEightSegmentsDamaged", FiveOfEightSegmentsDamaged, {}, 4,
                   {"data     980 baud  3 of 8 segments good         DAMAGED", "CRC bad in segment 3 of 8",
                    "CRC bad in segment 7 of 8", "damaged: block 1"},
                   {"8 of 8 segments", "5 of 8 segments"}},
        StatusCase{"LeaderAndSyncNotRead", LeaderAndSyncNotRead, {}, 4,
                   {"a firmware record begun at ", "1 firmware record begun, its leader and sync read, that could not be read: kept as the pulses it plays",
                    "What to try:\n  The firmware record begun at ", "\"SECOND\" (binary): 1 of 1 block found, all good"},
                   {"in which no firmware record was read"}},
        // A firmware tape whose phase a deck turned hard: no record read.
        StatusCase{"PhaseTurnedFirmwareTape", [] { return Family("firmware"); },
                   {"vol", "0.5", "sinc", "500-5000", "allpass", "700", "3q", "allpass", "700", "3q"}, 4,
                   {"Tape image written: 0 records, ", "could not be read", "What to try:\n  The firmware record begun at "},
                   {}},
        StatusCase{"RemainsAfterADropout", RemainsAfterADropout, {}, 4,
                   {"kept part 1, to ", ": the rest of record 2, whose bits were lost at ",
                    "1 part the rest of a damaged record after its bits were lost, kept as the pulses it plays",
                    "\"GAME\" block 1 is damaged"},
                   {"in which no firmware record was read"}},
        // A firmware header whose sync byte was misread is no loader's block.
        StatusCase{"HeaderWithItsSyncByteMisread", [] { return TwoBlocksAt1000(0x38); }, {}, 4,
                   {"  1      0.00 s  header   980 baud  \"LONGGAME\" block 1           DAMAGED\n"
                    "      a firmware header, its CRC good, but its sync byte misread as &38 (a\n"
                    "        header's is &2C): the CPC would pass it by\n",
                    "\"LONGGAME\" (binary): 2 of 2 blocks found; damaged: block 1\n",
                    "\"LONGGAME\" block 1 is damaged (0.00 s to 25.48 s): its header's sync byte was\n    misread"},
                   {"a loader's own sync byte", "no header before it", "unknown sync byte", "is missing",
                    "CRCs good"},
                   "8"},
        // A bit lost in its sync byte: the bits before its segment are a
        // header's sync byte with one bit less, and no data's.
        StatusCase{"HeaderWithABitLostInItsSyncByte", [] { return TwoBlocksAt1000(0x2C, 0); }, {}, 0,
                   {"\"LONGGAME\" block 1           whole\n"
                    "      a pulse that fits neither bit at ",
                    "      found again after the damage by their CRC: 1\n  2 ",
                    "\"LONGGAME\" (binary): 2 of 2 blocks found, all good\n"},
                   kNoDamage},
        // Data's &16 less a zero could be a header's &2C less a zero too:
        // its segment has no header's shape, so it is data, not a header of
        // a file never saved.
        StatusCase{"DataWithABitLostInItsSyncByte", [] { return TwoBlocksAt1000(0x2C, 1); }, {}, 0,
                   {"\"LONGGAME\" block 1           whole\n  2 ",
                    "data     980 baud  8 of 8 segments              whole\n"
                    "      a pulse that fits neither bit at ",
                    "\"LONGGAME\" (binary): 2 of 2 blocks found, all good\n"},
                   kNoDamage},
        // A deck that turns the phase by 90 degrees: its bits told by a threshold.
        StatusCase{"PhaseTurnedBy90Degrees", [] { return TwoBlocksAt1000(); }, {"hilbert"}, 0,
                   {"\"LONGGAME\" (binary): 2 of 2 blocks found, all good\n"}, kNoDamage, "8"},
        // A header read with a bad CRC is its block's, damaged, not missing.
        StatusCase{"HeaderWithABadCrc", FirstHeaderWithABadCrc, {}, 4,
                   {"\"GAME\" (binary): 2 of 2 blocks found; damaged: block 1\n",
                    "\"GAME\" block 1 is damaged (", "): its header was read with a bad CRC; convert again",
                    "      its header was read with a bad CRC, so no length to check\n",
                    "  1 data record after a header read with a bad CRC,"},
                   {"is missing", "The damaged record from", "no header before it"}},
        // A loader's block behind a leader and sync like the firmware's.
        StatusCase{"LoadersBlockBehindAFirmwareLeader", [] { return Family("single_pulses"); }, {}, 0,
                   {"no record", "bits by single pulses", "2 parts in which no firmware record was read"}, kNoDamage}),
    [](const auto& info) { return info.param.name; });

}  // namespace
