#!/usr/bin/env python3
"""Converts an XWD screen dump (the framebuffer file that Xvfb writes with -fbdir) to PNG.

Standard library only. Handles the true-colour dumps Xvfb makes (24 or 32 bits per pixel).
usage: xwd_to_png.py INPUT.xwd OUTPUT.png
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _fmt, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    offset = header_size + ncolors * 12
    if bits_per_pixel not in (24, 32):
        raise SystemExit("unsupported XWD: %d bits per pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    # Byte position of each channel inside one pixel.
    def position(mask):
        byte = shift(mask) // 8
        return byte if endian == "little" else step - 1 - byte

    pr, pg, pb = position(red_mask), position(green_mask), position(blue_mask)
    rows = []
    for y in range(height):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[pr::step]
        rgb[1::3] = row[pg::step]
        rgb[2::3] = row[pb::step]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    write_png(sys.argv[2], *read_xwd(data))


if __name__ == "__main__":
    main()
