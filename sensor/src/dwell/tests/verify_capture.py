#!/usr/bin/env python3
"""Checks a capture file's trailer with an independent CRC: the reflected CRC-16 (0x8408) over
the bytes equals the bit-reversed XMODEM CRC (binascii.crc_hqx) over the bit-reversed bytes."""
import binascii
import struct
import sys


def rev8(b):
    return int(f"{b:08b}"[::-1], 2)


def rev16(v):
    return int(f"{v:016b}"[::-1], 2)


data = open(sys.argv[1], "rb").read()
body, trailer = data[:-2], data[-2:]
crc = rev16(binascii.crc_hqx(bytes(rev8(b) for b in body), 0xFFFF))
want = (~crc) & 0xFFFF
got = trailer[0] | trailer[1] << 8
magic, hdr_words, version = struct.unpack_from("<IBB", data, 0)
if magic != 0x12345678 or version != 2 or hdr_words not in (20, 29):
    print("bad header", hex(magic), hdr_words, version)
    sys.exit(2)
if got != want:
    print(f"CRC mismatch: trailer {got:04X}, computed {want:04X}")
    sys.exit(1)
print("ok")
