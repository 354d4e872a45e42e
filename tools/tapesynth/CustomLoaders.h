#pragma once
// Test tapes as commercial CPC games are made: a short loader in firmware
// records, then the game in parts that a loader of its own reads (other
// speeds, leaders and syncs, bits by single pulses, many short blocks,
// marker pulses, no checksums). One family per way of doing it.

#include <string>
#include <vector>

#include "tools/tapesynth/TzxTape.h"

namespace tapesynth {

struct LoaderFamily {
    std::string name;  // for the command line and test names: letters and '_'
    std::string what;  // one line: what its custom parts are
    bool firmware_only = false;
    // Its parts after the loader (the tape's whole content when firmware only).
    void (*write)(TzxTape& tape) = nullptr;
};

const std::vector<LoaderFamily>& LoaderFamilies();
// nullptr when there is no family of that name.
const LoaderFamily* FindLoaderFamily(const std::string& name);

// The whole tape of a family: a text block naming it, then its blocks.
TzxTape FamilyTape(const LoaderFamily& family);

// At least `minutes` of every family's custom parts in turn, and no
// firmware record: the benchmark's tape.
TzxTape CustomPartsTape(double minutes);
// At least `minutes` of firmware files, the benchmark's yardstick.
TzxTape FirmwareTape(double minutes);

// Deterministic bytes that look like code: `size` of them from `seed`.
TzxBytes GameBytes(std::size_t size, unsigned seed);

// The records of a firmware file as turbo blocks at `baud`, with the gaps
// the firmware leaves (short after a header, long after a block).
void WriteFirmwareFile(TzxTape& tape, const std::string& name, std::size_t size, double baud,
                       int pilot_count = 4096);

}  // namespace tapesynth
