#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small VOC and WAV files of square
waves, firmware records whose leaders are repeats of one cycle, and command
lines. Run again only to change the seeds: python3 tests/fuzz/make_seeds.py"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CLOCK = 3500000.0  # T-states per second of the tape image's timings


def crc(data):
    reg = 0xFFFF
    for byte in data:
        for bit in range(7, -1, -1):
            out = (reg >> 15) & 1
            reg = (reg << 1) & 0xFFFF
            if ((byte >> bit) & 1) != out:
                reg ^= 0x1021
    return reg ^ 0xFFFF


def frame(sync, content, trailer=4):
    out = bytes([sync])
    for at in range(0, max(1, len(content)), 256):
        seg = content[at:at + 256].ljust(256, b"\0")
        c = crc(seg)
        out += seg + bytes([c >> 8, c & 0xFF])
    return out + b"\xff" * trailer


def header_content(name, block, length):
    h = bytearray(64)
    h[0:len(name)] = name
    h[16] = block
    h[17] = 0xFF  # last
    h[18] = 0     # BASIC
    h[19:21] = struct.pack("<H", length)
    h[21:23] = struct.pack("<H", 0x0170)
    h[23] = 0xFF  # first
    h[24:26] = struct.pack("<H", length)
    return bytes(h)


class Square:
    """Pulses as 8-bit samples, the level flipping after each."""

    def __init__(self, rate):
        self.rate, self.level, self.time, self.out = rate, 1, 0.0, bytearray()

    def pulse(self, tstates):
        self.time += tstates / CLOCK * self.rate
        while self.time >= 1:
            self.out.append(200 if self.level > 0 else 56)
            self.time -= 1
        self.level = -self.level

    def bits(self, data, zero=1167, one=2333):
        for byte in data:
            for bit in range(7, -1, -1):
                p = one if (byte >> bit) & 1 else zero
                self.pulse(p)
                self.pulse(p)

    def take(self):
        out, self.out = bytes(self.out), bytearray()
        return out


def block(kind, body):
    return bytes([kind]) + struct.pack("<I", len(body))[:3] + body


def voc(blocks, version=0x010A):
    head = b"Creative Voice File\x1a" + struct.pack("<HHH", 0x1A, version, (~version + 0x1234) & 0xFFFF)
    return head + b"".join(blocks) + b"\0"


def tc(rate):
    return 256 - int(round(1000000 / rate))


def record_voc(rate, record, leader_cycles, zero=1167, one=2333):
    """A firmware record: one leader cycle repeated, then sync bit and bytes."""
    s = Square(rate)
    s.pulse(one)
    s.pulse(one)
    cycle = s.take()
    s.pulse(zero)
    s.pulse(zero)
    s.bits(record, zero, one)
    s.pulse(one)
    rest = s.take() + bytes([128]) * int(rate * 0.02)
    return voc([
        block(1, bytes([tc(rate), 0]) + cycle),
        block(6, struct.pack("<H", leader_cycles - 1)),
        block(2, cycle),
        block(7, b""),
        block(2, rest),
    ])


def wav(samples, rate, bits, channels):
    data = samples
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(target, name, data):
    path = os.path.join(HERE, target, "seeds", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    short = frame(0x2C, header_content(b"SEED", 1, 12))[:12]
    s = Square(22050)
    for _ in range(20):
        s.pulse(2333)
    s.bits(b"\x2c\x53\x45")
    wave8 = s.take()
    wave16 = b"".join(struct.pack("<h", (b - 128) * 200) for b in wave8)

    readers = {
        "type1_8bit.voc": voc([block(1, bytes([tc(22050), 0]) + wave8)]),
        "type9_16bit_stereo.voc": voc([block(9, struct.pack("<IBBH", 22050, 16, 2, 4) + b"\0" * 4 +
                                              b"".join(w * 2 for w in (wave16[i:i + 2] for i in range(0, len(wave16), 2))))],
                                      version=0x0114),
        "blocks.voc": voc([
            block(1, bytes([tc(11025), 0]) + wave8[:100]),
            block(2, wave8[100:200]),
            block(3, struct.pack("<HB", 999, tc(11025))),
            block(5, b"a note\0"),
            block(6, struct.pack("<H", 2)),
            block(2, wave8[200:260]),
            block(7, b""),
            block(4, struct.pack("<H", 1)),
            block(8, struct.pack("<HBB", 65536 - int(256000000 / (2 * 22050)), 0, 1)),
            block(1, bytes([tc(22050), 0]) + wave8[:200]),
        ]),
        "cut_short.voc": voc([block(1, bytes([tc(22050), 0]) + wave8)])[:300],
        "pcm8.wav": wav(wave8, 22050, 8, 1),
        "pcm16_stereo.wav": wav(b"".join(wave16[i:i + 2] * 2 for i in range(0, len(wave16), 2)), 44100, 16, 2),
    }
    for name, data in readers.items():
        write("recording_readers", name, data)

    whole = frame(0x2C, header_content(b"SEED", 1, 12))
    conversion = {
        # mode byte: Speedlock mode (0 firmware) + 5 * value, 0x80 check; then the option set
        "firmware_short_pilot16.bin": bytes([0, 1]) + record_voc(22050, short, 40),
        "check_whole_header.bin": bytes([0x80, 0]) + record_voc(11025, whole, 1100),
        "firmware_whole_header.bin": bytes([0, 5]) + record_voc(11025, whole, 100),
        "slock1_value1.bin": bytes([1 + 5 * 1, 2]) + record_voc(22050, short + short, 40),
        "slock2.bin": bytes([2, 1]) + record_voc(22050, short, 40),
        "slock3_check.bin": bytes([0x80 | 3, 3]) + record_voc(22050, short, 40),
        "slock4_skip.bin": bytes([4, 4]) + record_voc(22050, short, 40),
        "fast_2000_baud.bin": bytes([0, 2]) + record_voc(44100, short, 40, 583, 1167),
        "wav16.bin": bytes([0, 1]) + readers["pcm16_stereo.wav"],
        "silence.bin": bytes([0, 0]) + readers["blocks.voc"],
        # One-sample blocks at two rates, repeated: a change of rate at every sample.
        "rate_changes_in_a_repeat.bin": bytes([0, 0]) + voc(
            [block(6, struct.pack("<H", 0xFFFE))] +
            [block(1, bytes([0xF0 + i % 2, 0, 200 if i % 4 < 2 else 56])) for i in range(8)] +
            [block(7, b"")]),
    }
    for name, data in conversion.items():
        write("conversion", name, data)

    lines = {
        "plain.txt": "in.voc out.cdt > output.txt",
        "options.txt": "/maxp 40 /diff 20 /pilot 512 /std 5 /slskip 2 /cpc in.voc out.cdt > output.txt",
        "slock1.txt": "/SLOCK1 3 in.voc sub/out.cdt > sub/report.txt",
        "slock4_wav.txt": "/slock4 in.wav image.cdt > output.txt",
        "help.txt": "--help > help.txt",
        "quoted.txt": '"in.voc" "my tape.cdt" > "the report.txt"',
        "report_is_input.txt": "in.voc out.cdt > ./in.voc",
        "report_through_link.txt": "in.voc out.cdt > link.voc",
        "report_is_output.txt": "in.voc out.cdt > sub/../out.cdt",
        "report_is_output_by_name.txt": "in.voc ./out.cdt > out.cdt",
        "output_up_and_down.txt": "in.voc sub/../sub/out.cdt > sub/./report.txt",
        "output_is_input.txt": "link.voc in.voc",
        "bad_options.txt": "/fast /maxp 500 /slock1 in.voc",
        "not_a_recording.txt": "notes.txt out.cdt > output.txt",
        "folder.txt": "folder.voc out.cdt > sub",
        "missing_folder.txt": "in.voc none/out.cdt > output.txt",
        "report_missing_name.txt": "in.voc out.cdt >",
    }
    for name, text in lines.items():
        write("command_line", name, text.encode())


main()
