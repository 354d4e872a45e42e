/*
 * Builds the bytes of a VOC file in memory. The constructor lays down the file header, then each
 * call appends to the same buffer and returns the object, so calls chain in file order until str()
 * copies the result out. Numbers are stored low byte first. Nothing checks the order or adds a
 * terminator, so malformed files can be built too.
 */
#pragma once
// Hand-made Creative Voice files, block by block, for the reader's tests.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class VocBytes {
public:
    explicit VocBytes(unsigned version = 0x010A) {
        const std::string signature = "Creative Voice File\x1A";
        bytes_.assign(signature.begin(), signature.end());
        // Offset of the first block: 20 bytes of signature and three 16-bit fields.
        U16(26);
        U16(version);
        // The header's check on the version: for 0x010A, 0xFEF5 + 0x1234 cut to 16 bits is 0x1129.
        U16((~version + 0x1234u) & 0xFFFFu);
    }

    VocBytes& Block(int type, const std::vector<std::uint8_t>& body) {
        bytes_.push_back(static_cast<std::uint8_t>(type));
        U24(static_cast<unsigned>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return *this;
    }
    // Type 1, 8-bit unsigned, with the divisor for `rate`.
    VocBytes& Sound8(const std::vector<std::uint8_t>& samples, unsigned divisor = 233,
                     unsigned codec = 0) {
        // The rate is 1000000 / (256 - divisor), so the default 233 means about 43478 Hz.
        std::vector<std::uint8_t> body{static_cast<std::uint8_t>(divisor),
                                       static_cast<std::uint8_t>(codec)};
        body.insert(body.end(), samples.begin(), samples.end());
        return Block(1, body);
    }
    VocBytes& Sound9(std::uint32_t rate, unsigned bits, unsigned channels, unsigned codec,
                     const std::vector<std::uint8_t>& samples) {
        std::vector<std::uint8_t> body;
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
        body.push_back(static_cast<std::uint8_t>(bits));
        body.push_back(static_cast<std::uint8_t>(channels));
        body.push_back(static_cast<std::uint8_t>(codec & 0xFF));
        body.push_back(static_cast<std::uint8_t>(codec >> 8));
        // Four reserved bytes bring the fields before the samples to 12.
        body.insert(body.end(), 4, 0);
        body.insert(body.end(), samples.begin(), samples.end());
        return Block(9, body);
    }
    // Adds no type or length.
    VocBytes& Raw(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    VocBytes& Terminator() {
        // Type 0 is a lone byte; Block would add a length after it.
        bytes_.push_back(0);
        return *this;
    }

    std::string str() const { return {bytes_.begin(), bytes_.end()}; }

private:
    void U16(unsigned v) {
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U24(unsigned v) {
        U16(v & 0xFFFF);
        bytes_.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace testsupport
