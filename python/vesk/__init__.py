"""The vesk hash for Python, with hashlib's interface.

    >>> import vesk
    >>> vesk.w64(b"abc").hexdigest()[:16]
    '156f52ffa2f68e7b'

vesk.w64 gives 512-bit digests and vesk.w128 1024-bit ones. The hash takes the message's
length before its first byte: vesk.w64(data) hashes the whole message, and a message given
in pieces declares its length first, vesk.w64(length=N), then update() brings the pieces.
vesk.file_digest hashes a file or a binary file object in bounded memory, hash_bits a
message given in bits. vesk.kernels names the kernels that run on this processor.
"""

from ._vesk import (
    FileChangedError,
    Hash,
    __version__,
    file_digest,
    hash_bits,
    kernels,
    new,
    w64,
    w128,
)

__all__ = [
    "FileChangedError",
    "Hash",
    "__version__",
    "file_digest",
    "hash_bits",
    "kernels",
    "new",
    "w64",
    "w128",
]
