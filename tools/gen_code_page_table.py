#!/usr/bin/env python3
"""Prints the high-half table (0x80..0xFF) of a Windows code page as UTF-8
byte strings for src/library/text_encoding.cpp, from Python's own codec.

    tools/gen_code_page_table.py cp1251
    tools/gen_code_page_table.py cp1252
"""
import sys

code_page = sys.argv[1] if len(sys.argv) > 1 else "cp1251"
rows = []
for b in range(0x80, 0x100):
    try:
        s = bytes([b]).decode(code_page).encode("utf-8")
    except UnicodeDecodeError:
        s = b""  # not assigned in the code page (cp1251: 0x98; cp1252: 0x81 0x8D 0x8F 0x90 0x9D)
    rows.append('"' + "".join("\\x%02X" % c for c in s) + '"')
for i in range(0, 128, 8):
    print("    " + ", ".join(rows[i:i + 8]) + ",")
