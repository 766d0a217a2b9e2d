"""What the tests of the vesk module share: the known answers, and the portable libraries'
digests through ctypes, an independent model (the project's portable C code).

The tests import vesk from sys.path, so that they run on the build tree (ctest sets
PYTHONPATH) and on an installed package alike. The environment may name:
  VESK_LIBRARY_DIR       the folder of libvesk_w64_portable.so and libvesk_w128_portable.so;
                         without it the tests that need them skip, saying so
  VESK_KNOWN_ANSWERS_H   tests/support/known_answers.h, which the answers below must match
  VESK_EXPECT_KERNELS    the kernels vesk.kernels must name (an emulated processor's run)
"""

import ctypes
import os
import random

import pytest

# The digests of the three bytes b"abc", as tests/support/known_answers.h spells them.
ABC_DIGEST = {
    512: "156f52ffa2f68e7b1b627007fb6d8bc9bfd1b0412a32ad451ba33f2dbb055ec4"
         "8686e7e88f889d7f330a549a6a702890bd1ccfe0a7cd24072a8ada93f3aafc0c",
    1024: "60329a28721dd648da9433c0e50a5005b76b6f455c6e69b305b5698bd71acaab"
          "0e77d2c0dd2359370faa6a11e8b5a519e5b261294c34a8f887b7c9e72a63aab1"
          "ba122c7d0f2ec3c23398cb8e6e342d07c3cd0e41b86bd55df47b153b4f3e6725"
          "36d3f3b603260b81bfcabf42d0965d2e14e647e1e3003fb69ddd0e5a66ea6594",
}


@pytest.fixture(scope="session")
def abc_digest():
    return ABC_DIGEST


class PortableLibraries:
    """vesk_hash and Morvane of the portable library of each width."""

    def __init__(self, folder):
        self._libs = {}
        for bits, name in ((512, "libvesk_w64_portable.so"), (1024, "libvesk_w128_portable.so")):
            lib = ctypes.CDLL(os.path.join(folder, name))
            lib.vesk_hash.argtypes = [ctypes.c_char_p, ctypes.c_uint64, ctypes.c_char_p]
            lib.vesk_hash.restype = None
            lib.Morvane.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint64,
                                    ctypes.c_char_p]
            lib.Morvane.restype = ctypes.c_int
            self._libs[bits] = lib

    def digest(self, bits, data):
        out = ctypes.create_string_buffer(bits // 8)
        self._libs[bits].vesk_hash(bytes(data), len(data), out)
        return out.raw

    def morvane(self, bits, data, data_bits):
        out = ctypes.create_string_buffer(bits // 8)
        status = self._libs[bits].Morvane(bits, bytes(data), data_bits, out)
        assert status == 0, f"Morvane returned {status}"
        return out.raw


@pytest.fixture(scope="session")
def portable():
    folder = os.environ.get("VESK_LIBRARY_DIR")
    if not folder:
        pytest.skip("VESK_LIBRARY_DIR is not set: no portable libraries to compare with")
    return PortableLibraries(folder)


def _random_bytes(n, seed):
    """n bytes that depend on seed only."""
    return random.Random(seed).getrandbits(8 * n).to_bytes(n, "little") if n else b""


@pytest.fixture(scope="session")
def random_bytes():
    return _random_bytes
