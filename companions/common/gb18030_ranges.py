#!/usr/bin/env python3
"""Writes gb18030_ranges.inc: the four-byte codes of GB18030 that stand for
characters of the Basic Multilingual Plane, as runs of consecutive code
points. A four-byte code b1 b2 b3 b4 has the linear number
((b1-0x81)*10 + (b2-0x30))*1260 + (b3-0x81)*10 + (b4-0x30); within a run
the code point grows with it. Python's own gb18030 codec is the source.
Run it from this directory: python3 gb18030_ranges.py > gb18030_ranges.inc
"""

BMP_CODES = 39420  # 0x81308130 .. 0x8431A439


def four_byte(linear):
    b4 = linear % 10
    linear //= 10
    b3 = linear % 126
    linear //= 126
    return bytes([0x81 + linear // 10, 0x30 + linear % 10, 0x81 + b3, 0x30 + b4])


def runs():
    found, last = [], None
    for linear in range(BMP_CODES):
        point = ord(four_byte(linear).decode("gb18030"))
        if last is None or point != last[1] + (linear - last[0]):
            last = (linear, point)
            found.append(last)
    return found


print("// Made by gb18030_ranges.py; do not edit. {linear number, code point}")
print("// of the first code of each run of GB18030's four-byte BMP codes.")
for linear, point in runs():
    print("{%d, 0x%04X}," % (linear, point))
