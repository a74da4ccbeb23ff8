#!/usr/bin/env python3
"""Prints the Windows-1251 high-half table (0x80..0xFF) as UTF-8 byte strings
for src/library/text_encoding.cpp, from Python's own cp1251 codec."""
rows = []
for b in range(0x80, 0x100):
    try:
        s = bytes([b]).decode("cp1251").encode("utf-8")
    except UnicodeDecodeError:
        s = b""  # 0x98 is not assigned in the code page
    rows.append('"' + "".join("\\x%02X" % c for c in s) + '"')
for i in range(0, 128, 8):
    print("    " + ", ".join(rows[i:i + 8]) + ",")
