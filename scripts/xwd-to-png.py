#!/usr/bin/env python3
"""Converts an XWD image of a 24- or 32-bit TrueColor screen (as Xvfb -fbdir keeps its screen)
to PNG, with no library beyond Python's own.   xwd-to-png.py SCREEN.xwd OUT.png"""
import struct
import sys
import zlib


def main(source, target):
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    masks = fields[14:17]
    if bits_per_pixel != 32:
        sys.exit(f"unsupported XWD: {bits_per_pixel} bits per pixel")
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    offset = header_size + 12 * ncolors
    fmt = "<" if byte_order == 0 else ">"
    rows = bytearray()
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + 4 * width]
        rows.append(0)
        for (pixel,) in struct.iter_unpack(fmt + "I", line):
            rows += bytes((pixel >> shift) & 0xFF for shift in shifts)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    open(target, "wb").write(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
