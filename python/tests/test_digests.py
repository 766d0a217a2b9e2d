"""Digests: the known answers, the portable libraries' one-shots around the block edges
and over a long message, every buffer type, random splits through update, and messages
given in bits against the libraries' Morvane."""

import array
import mmap
import os
import random
import re

import pytest

import vesk

WIDTHS = [512, 1024]
BLOCK = {512: 64, 1024: 128}
MAKE = {512: vesk.w64, 1024: vesk.w128}


@pytest.mark.parametrize("bits", WIDTHS)
def test_known_answer_of_abc(bits, abc_digest):
    h = MAKE[bits](b"abc")
    assert h.hexdigest() == abc_digest[bits]
    assert h.digest() == bytes.fromhex(abc_digest[bits])
    assert (h.name, h.digest_size, h.block_size, h.remaining) == (
        f"vesk-{bits}", bits // 8, BLOCK[bits], 0)
    assert vesk.new(f"vesk-{bits}", b"abc").hexdigest() == abc_digest[bits]
    assert vesk.new(f"VESK-{bits}", data=b"abc").hexdigest() == abc_digest[bits]
    assert MAKE[bits](b"abc", usedforsecurity=False).hexdigest() == abc_digest[bits]


def test_known_answers_are_the_headers(abc_digest):
    header = os.environ.get("VESK_KNOWN_ANSWERS_H")
    if not header:
        pytest.skip("VESK_KNOWN_ANSWERS_H is not set: no header to compare with")
    text = open(header, encoding="utf-8").read()
    for bits, macro in ((512, "VESK_TEST_ABC_DIGEST_W64"), (1024, "VESK_TEST_ABC_DIGEST_W128")):
        body = re.search(rf"#define {macro}((?:.*\\\n)*.*)", text).group(1)
        assert "".join(re.findall(r'"([0-9a-f]*)"', body)) == abc_digest[bits]


@pytest.mark.parametrize("bits", WIDTHS)
def test_one_shots_like_the_portable_library(bits, portable, random_bytes):
    lengths = list(range(3 * BLOCK[bits] + 2)) + [300 * BLOCK[bits] + 17]
    for n in lengths:
        msg = random_bytes(n, n)
        want = portable.digest(bits, msg)
        assert MAKE[bits](msg).digest() == want, n
        # The same message declared and given whole, and given in two pieces.
        assert MAKE[bits](msg, length=n).digest() == want, n
        h = MAKE[bits](msg[: n // 3], length=n)
        h.update(msg[n // 3:])
        assert h.digest() == want, n


@pytest.mark.parametrize("bits", WIDTHS)
def test_random_splits_through_update_give_the_one_shot(bits, random_bytes):
    rng = random.Random(bits)
    for n in (0, 1, BLOCK[bits] - 1, BLOCK[bits], BLOCK[bits] + 1, 5000, 70000):
        msg = random_bytes(n, n + 1)
        want = MAKE[bits](msg).digest()
        for _ in range(4):
            h = MAKE[bits](length=n)
            at = 0
            while at < n:
                # Pieces of every size, 0 among them, and some past the GIL threshold.
                step = rng.choice([0, 1, rng.randrange(200), rng.randrange(9000)])
                h.update(msg[at:at + step])
                at += min(step, n - at)
            assert h.remaining == 0
            assert h.digest() == want, n
            assert h.digest() == want  # again, the same


def buffers_of(msg):
    """The message as each kind of buffer a caller may hold."""
    padded = b"\x00" * 3 + msg + b"\x00" * 5
    m = mmap.mmap(-1, len(msg))
    m.write(msg)
    kinds = {
        "bytes": msg,
        "bytearray": bytearray(msg),
        "memoryview": memoryview(msg),
        "memoryview slice": memoryview(padded)[3:3 + len(msg)],
        "array.array('Q')": array.array("Q", msg),
        "memoryview of 8-byte items": memoryview(msg).cast("Q"),
        "mmap": m,
    }
    try:
        import numpy
    except ImportError:
        pass
    else:
        kinds["numpy uint64"] = numpy.frombuffer(msg, dtype=numpy.uint64).copy()
        kinds["numpy 2-d"] = numpy.frombuffer(msg, dtype=numpy.uint8).reshape(8, -1).copy()
    return kinds


@pytest.mark.parametrize("bits", WIDTHS)
def test_every_buffer_type_gives_the_same_digest(bits, random_bytes):
    msg = random_bytes(4096, 9)  # past the GIL threshold, a multiple of 8 for the casts
    want = MAKE[bits](msg).digest()
    for kind, buf in buffers_of(msg).items():
        assert MAKE[bits](buf).digest() == want, kind
        h = MAKE[bits](buf, length=2 * len(msg))
        h.update(buf)
        assert h.digest() == MAKE[bits](msg + msg).digest(), kind
        assert vesk.hash_bits(buf, 8 * len(msg), width=bits) == want, kind


# Bit lengths around the byte edges and the block edges of either width.
def bit_lengths(block):
    around = {0, 1, 7, 8, 9, 15, 16, 17, 8 * block - 1, 8 * block, 8 * block + 1,
              16 * block + 3, 8 * (3 * block) + 5, 8 * 300 * block + 7}
    return sorted(around)


@pytest.mark.parametrize("bits", WIDTHS)
def test_hash_bits_like_morvane(bits, portable, random_bytes):
    for n in bit_lengths(BLOCK[bits]):
        data = random_bytes((n + 7) // 8 + 2, n)  # bytes past the message are not in it
        got = vesk.hash_bits(data, n, width=bits)
        assert got == portable.morvane(bits, data, n), n
        if n % 8:
            # Only the top bits of the last partial byte count.
            flipped = bytearray(data)
            flipped[n // 8] ^= 0xFF >> (n % 8)
            assert vesk.hash_bits(flipped, n, width=bits) == got, n
        else:
            assert got == MAKE[bits](data[: n // 8]).digest(), n


def test_kernels_and_version():
    assert isinstance(vesk.kernels, str) and vesk.kernels
    expected = os.environ.get("VESK_EXPECT_KERNELS")
    if expected:
        assert vesk.kernels == expected
    assert re.fullmatch(r"\d+\.\d+\.\d+", vesk.__version__)
    assert "length" in vesk.w64.__doc__ and "FileChangedError" in vesk.file_digest.__doc__
