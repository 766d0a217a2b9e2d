"""The documented interface of vesk, as a program uses it; mypy --strict takes it."""

import io
import os
import sys
import threading
from pathlib import Path

import vesk


def pieces(parts: list[bytes]) -> str:
    h = vesk.w64(length=sum(len(p) for p in parts))
    for part in parts:
        h.update(part)
    assert h.remaining == 0
    return h.hexdigest()


def digests(path: Path) -> list[bytes]:
    whole: bytes = vesk.w64(b"abc").digest()
    wide: bytes = vesk.w128(bytearray(b"abc"), usedforsecurity=False).digest()
    first = vesk.w128(memoryview(b"abcdef")[:3], length=6)
    later = first.copy()
    later.update(b"def")
    named = vesk.new("vesk-1024", b"abc")
    sizes: tuple[str, int, int] = (named.name, named.digest_size, named.block_size)
    assert sizes[1] == 128
    files = [
        vesk.file_digest(path),
        vesk.file_digest(str(path), width=1024),
        vesk.file_digest(os.fsencode(path)),
        vesk.file_digest(io.BytesIO(b"abc")),
        vesk.file_digest(sys.stdin.buffer),
    ]
    with open(path, "rb") as f:
        files.append(vesk.file_digest(f, width=512))
    bits: bytes = vesk.hash_bits(b"\xff\xe0", 11, width=1024)
    return [whole, wide, later.digest(), bits] + [h.digest() for h in files]


def guarded(data: bytes) -> str | None:
    try:
        return vesk.w64(data[:1], length=len(data)).hexdigest()
    except ValueError as error:
        return str(error)
    except vesk.FileChangedError as error:
        return error.filename if isinstance(error.filename, str) else None


def threaded(buffers: list[bytes]) -> list[bytes]:
    out: list[bytes] = [b""] * len(buffers)

    def work(i: int) -> None:
        out[i] = vesk.w64(buffers[i]).digest()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(buffers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


print(vesk.__version__, vesk.kernels, pieces([b"a", b"bc"]), guarded(b"xyz"))
print(len(digests(Path(__file__))), len(threaded([b"x" * 4096] * 4)))


class Chunks:
    """A binary reader of its own, as file_digest takes one."""

    def __init__(self, data: bytes) -> None:
        self.data = data

    def readable(self) -> bool:
        return True

    def readinto(self, buffer: memoryview) -> int:
        n = min(len(buffer), len(self.data))
        buffer[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


print(vesk.file_digest(Chunks(b"abc")).hexdigest() == vesk.w64(b"abc").hexdigest())
