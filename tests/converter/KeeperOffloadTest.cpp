// A keeper that finds its parts on helper threads hands out the very
// records and parts, in the same order, as one that finds them itself,
// while its caller writes into the room each batch hands back (as the edge
// detector does) and records come between the parts; and it never says a
// thing is settled that it has still to hand out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "converter/KeptPulses.h"
#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/keep/PartKeeper.h"
#include "voc2tzx/pipeline/HelperThreads.h"
#include "voc2tzx/pipeline/PartSearches.h"

namespace {

using keptpulses::PulseStream;
using keptpulses::SomeBytes;

// Parts of custom loaders between silences, each tenth a stretch that a
// record (as the decoder would find) covers, the rest hiss and loaders.
struct Tape {
    std::vector<voc2tzx::Pulse> pulses;
    std::vector<voc2tzx::Record> records;
};

Tape MakeTape() {
    PulseStream s(0.02, 11);
    Tape tape;
    for (int k = 0; k < 60; ++k) {
        if (k % 10 == 4) {
            voc2tzx::Record r;
            r.start = s.now();
            s.Tone(778, 2000);
            s.Data(SomeBytes(64, static_cast<unsigned>(k)), 389, 778, false);
            r.end = s.now();
            r.number = k;
            tape.records.push_back(r);
        } else {
            s.Tone(600 + 10 * k, 300 + 40 * k);
            s.Pulse(300);
            s.Pulse(900);
            s.Data(SomeBytes(20 + 30 * static_cast<std::size_t>(k), static_cast<unsigned>(k)), 350, 700,
                   k % 2 == 0);
            if (k % 3 == 0) s.Hiss(200);
        }
        s.Silence(0.3 + 0.01 * k);
    }
    tape.pulses = s.pulses();
    return tape;
}

// What a handed-out record or part is, and the pulses a part plays.
struct Handed {
    std::string what;
    std::vector<double> played;
    bool operator==(const Handed&) const = default;
};

void PrintTo(const Handed& h, std::ostream* os) { *os << h.what << ", " << h.played.size() << " pulses"; }

Handed Describe(const voc2tzx::StreamItem& item) {
    const std::string span = std::to_string(voc2tzx::StartOf(item)) + "-" + std::to_string(voc2tzx::EndOf(item)) +
                             " pause " + std::to_string(voc2tzx::PauseOf(item));
    if (const auto* part = std::get_if<voc2tzx::PartItem>(&item)) {
        return {span + " part: " + part->part.what, keptpulses::Played(part->part)};
    }
    return {span + " record " + std::to_string(voc2tzx::RecordOf(item)->number), {}};
}

// Through a keeper in batches of `batch` pulses, the records where they
// lie; after each step, what was handed out so far, and checked that none
// of what is still to come starts before what the keeper calls settled.
std::vector<Handed> Keep(const Tape& tape, std::size_t batch, voc2tzx::HelperThreads* helpers) {
    const voc2tzx::DecodeSettings settings;
    std::optional<voc2tzx::PartSearches> searches;
    if (helpers != nullptr) searches.emplace(*helpers);
    voc2tzx::PartKeeper keeper(settings, true, searches ? &*searches : nullptr);
    std::vector<voc2tzx::StreamItem> out;
    std::vector<double> oldest_after_step;
    std::vector<std::size_t> handed_after_step;
    std::size_t next_record = 0;
    std::vector<voc2tzx::Pulse> room;
    for (std::size_t at = 0; at < tape.pulses.size(); at += batch) {
        const std::size_t end = std::min(at + batch, tape.pulses.size());
        room.assign(tape.pulses.begin() + static_cast<std::ptrdiff_t>(at),
                    tape.pulses.begin() + static_cast<std::ptrdiff_t>(end));
        keeper.Add(room);
        // The room handed back is written at once, as the edges of the
        // next piece would be.
        room.assign(batch, voc2tzx::Pulse{1, -1});
        room.clear();
        const double now = tape.pulses[end - 1].start;
        while (next_record < tape.records.size() && tape.records[next_record].end < now) {
            voc2tzx::StreamItem record = voc2tzx::FirmwareItem(voc2tzx::Record(tape.records[next_record++]), std::nullopt);
            keeper.Before(record, out);
            keeper.Pass(std::move(record), out);
        }
        const double next_start =
            next_record < tape.records.size() ? tape.records[next_record].start : now;
        keeper.Settle(std::min(now - 1, next_start), out);
        keeper.Collect(out);
        oldest_after_step.push_back(keeper.Oldest());
        handed_after_step.push_back(out.size());
    }
    keeper.Finish(tape.pulses.back().start + 1, out);
    // What was still to come after each step starts no earlier than the
    // keeper's oldest then.
    for (std::size_t step = 0; step < handed_after_step.size(); ++step) {
        for (std::size_t k = handed_after_step[step]; k < out.size(); ++k) {
            EXPECT_GE(voc2tzx::StartOf(out[k]), oldest_after_step[step]) << "step " << step << ", " << Describe(out[k]).what;
        }
    }
    std::vector<Handed> described;
    for (const auto& r : out) described.push_back(Describe(r));
    return described;
}

TEST(KeeperOffloadTest, HelpersHandOutWhatTheKeeperFindsItselfInTheSameOrder) {
    const Tape tape = MakeTape();
    for (const std::size_t batch : {std::size_t{700}, std::size_t{9000}}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        const std::vector<Handed> itself = Keep(tape, batch, nullptr);
        ASSERT_GT(itself.size(), 50u);
        EXPECT_EQ(std::count_if(itself.begin(), itself.end(),
                                [](const Handed& h) { return h.what.find(" record ") != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(tape.records.size()));
        for (const unsigned threads : {1u, 2u, 4u}) {
            voc2tzx::HelperThreads helpers(threads);
            helpers.Start();
            for (int run = 0; run < 3; ++run) {
                EXPECT_EQ(Keep(tape, batch, &helpers), itself) << threads << " helpers, run " << run;
            }
        }
    }
}

}  // namespace
