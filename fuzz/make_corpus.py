#!/usr/bin/env python3
"""Writes the seed corpus of the fuzzers: fuzz/corpus/w64/ and fuzz/corpus/w128/.

Each seed is one input in the layout that fuzz_differential.cpp reads: a 16-byte header
(number of cut points, length_word, Morvane's data_bits, a digest_bits for the refusals,
the final streamer), three bytes per cut point (offset, streamer), then the message. The
seeds sit on the block edges of their width and on the bit lengths around them; the
message bytes come from a fixed seed, so running this again writes the same files.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(length_word, data_bits, wrong_bits, final, cuts, msg):
    head = struct.pack("<BQHiB", len(cuts), length_word, data_bits, wrong_bits, final)
    body = b"".join(struct.pack("<HB", offset, streamer) for offset, streamer in cuts)
    return head + body + msg


def seeds(width):
    r = 64 if width == 64 else 128  # block bytes
    other = 1024 if width == 64 else 512  # the other width's digest size
    rnd = random.Random(width)

    def msg(n):
        return bytes(rnd.randrange(256) for _ in range(n))

    return {
        "empty": seed(0, 0, 0, 0, [], b""),
        "abc": seed(24, 24, other, 1, [], b"abc"),
        "one_bit": seed(1, 1, other, 2, [], b"\x80"),
        "block_minus_1": seed(8 * (r - 1), 8 * (r - 1) - 3, -1, 3, [(7, 1), (r - 2, 2)], msg(r - 1)),
        "block": seed(8 * r, 8 * r, 0, 4, [(1, 2)], msg(r)),
        "block_plus_1": seed(2**64 - 1, 8 * r + 1, other, 0, [(r, 3)], msg(r + 1)),
        "partial_byte_ends_block": seed(12345, 8 * (r - 1) + 5, 513, 1, [(r - 1, 0)], msg(r)),
        "two_blocks_minus_1": seed(8 * (2 * r - 1), 8 * (2 * r - 1), 1023, 2, [(r - 1, 4)], msg(2 * r - 1)),
        "two_blocks_three_cuts": seed(0, 8 * 2 * r - 1, other, 5,
                                      [(r - 1, 1), (r, 2), (r + 1, 3)], msg(2 * r)),
        "two_blocks_plus_1": seed(8 * (2 * r + 1), 8 * 2 * r + 7, 0, 3, [(0, 4), (2 * r + 1, 1)],
                                  msg(2 * r + 1)),
        "fifteen_cuts": seed(rnd.getrandbits(64), rnd.randrange(8 * (8 * r + 5)), other, 6,
                             sorted((rnd.randrange(8 * r + 6), rnd.randrange(256)) for _ in range(15)),
                             msg(8 * r + 5)),
        "longest": seed(8 * 4096, 8 * 4096 - 1, other, 2, [(r + 3, 1), (4096 - r, 5)], msg(4096)),
    }


def main():
    for width in (64, 128):
        out = os.path.join(HERE, "corpus", f"w{width}")
        os.makedirs(out, exist_ok=True)
        for name, data in seeds(width).items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
