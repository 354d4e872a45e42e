#!/usr/bin/env python3
"""The tape and the CSW files of the recordings-formats table, from the
format descriptions alone.
  format_files.py tape OUT.tzx        a CPC tape image of one small file
  format_files.py csw IN.wav OUT.csw VERSION   IN's pulses as CSW 1.01 or 2.0
"""
import struct
import sys
import wave
import zlib


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc ^ 0xFFFF


def record(sync, content, pause_ms):
    data = bytearray([sync])
    padded = content + bytes(-len(content) % 256)
    for at in range(0, len(padded), 256):
        segment = padded[at:at + 256]
        data += segment + struct.pack(">H", crc16(segment))
    data += b"\xff" * 4
    # Turbo speed data at 1000 baud: pilot and one 2333, syncs and zero 1167.
    return (b"\x11" + struct.pack("<HHHHHHBH", 2333, 1167, 1167, 1167, 2333, 4096, 8, pause_ms)
            + struct.pack("<I", len(data))[:3] + data)


def tape(out):
    body = bytes((i * 37 + 11) % 256 for i in range(300))
    header = bytearray(64)
    header[0:6] = b"FORMAT"
    header[16] = 1  # block 1
    header[17] = 0xFF  # the last
    header[18] = 2  # binary
    header[19:21] = struct.pack("<H", len(body))
    header[21:23] = struct.pack("<H", 0x4000)
    header[23] = 0xFF  # the first
    header[24:26] = struct.pack("<H", len(body))
    image = b"ZXTape!\x1a\x01\x14" + b"\x20\xe8\x03"
    image += record(0x2C, bytes(header), 50) + record(0x16, body, 2000)
    with open(out, "wb") as f:
        f.write(image)


def pulses(name):
    """The lengths of the runs of one sign, and whether the first is high."""
    with wave.open(name) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        frames = w.readframes(w.getnframes())
    levels = [v >= 0 for (v,) in struct.iter_unpack("<h", frames)]
    runs, count = [], 1
    for previous, level in zip(levels, levels[1:]):
        if level == previous:
            count += 1
        else:
            runs.append(count)
            count = 1
    runs.append(count)
    return runs, levels[0], w.getframerate()


def csw(source, out, version):
    runs, high, rate = pulses(source)
    rle = bytearray()
    for run in runs:
        rle += bytes([run]) if run < 256 else b"\x00" + struct.pack("<I", run)
    signature = b"Compressed Square Wave\x1a"
    if version == "1":
        head = signature + struct.pack("<BBHBB3x", 1, 1, rate, 1, 1 if high else 0)
        data = bytes(rle)
    else:
        app = b"format_files.py".ljust(16, b"\0")
        head = signature + struct.pack("<BBIIBBB", 2, 0, rate, len(runs), 2, 1 if high else 0, 0) + app
        data = zlib.compress(bytes(rle))
    with open(out, "wb") as f:
        f.write(head + data)


if __name__ == "__main__":
    if sys.argv[1] == "tape":
        tape(sys.argv[2])
    else:
        csw(sys.argv[2], sys.argv[3], sys.argv[4])
