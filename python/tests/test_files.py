"""file_digest: regular files by path and as file objects, pipes and FIFOs past the memory
bound, in-memory and other file objects, files that change while they are read, the
system's errors, standard input, and the memory a long pipe takes."""

import io
import os
import pathlib
import subprocess
import sys
import threading

import pytest

import vesk
import vesk._vesk as _vesk

WIDTHS = [512, 1024]
MAKE = {512: vesk.w64, 1024: vesk.w128}
CHUNK = 4096


@pytest.fixture(params=[False, True], ids=["read in turn", "read ahead"])
def small_reads(request):
    """Chunks of 4 KiB, 12 KiB in memory; reading ahead from the first byte or never."""
    old = _vesk._set_limits(CHUNK, 3 * CHUNK, 0 if request.param else 2**64 - 1)
    yield request.param
    _vesk._set_limits(*old)


@pytest.fixture
def read_hook():
    hooks = []

    def install(fn):
        hooks.append(fn)
        _vesk._set_read_hook(fn)

    yield install
    _vesk._set_read_hook(None)


def write(path, data):
    path.write_bytes(data)
    return path


# Lengths around the chunk and the memory bound of small_reads.
LENGTHS = [0, 1, CHUNK - 1, CHUNK, CHUNK + 1, 3 * CHUNK, 3 * CHUNK + 1, 10 * CHUNK + 7]


@pytest.mark.parametrize("bits", WIDTHS)
def test_regular_files_by_path_and_as_file_objects(bits, tmp_path, small_reads, random_bytes):
    for n in LENGTHS:
        data = random_bytes(n, n)
        want = MAKE[bits](data).digest()
        path = write(tmp_path / f"f{n}", data)
        for how in (str(path), os.fsencode(path), path):
            h = vesk.file_digest(how, width=bits)
            assert (h.digest(), h.name, h.remaining) == (want, f"vesk-{bits}", 0), (n, how)
        for mode, buffering in (("rb", 0), ("rb", -1), ("r+b", -1)):
            with open(path, mode, buffering=buffering) as f:
                assert vesk.file_digest(f, width=bits).digest() == want, (n, mode, buffering)
                assert f.read() == b""  # left at the end


def test_a_file_object_is_read_from_its_position(tmp_path, random_bytes):
    data = random_bytes(50000, 1)
    path = write(tmp_path / "f", data)
    for buffering in (0, -1):
        with open(path, "rb", buffering=buffering) as f:
            f.read(10)  # a buffered object has read far ahead of its position
            assert vesk.file_digest(f).digest() == vesk.w64(data[10:]).digest()
            assert f.tell() == len(data)
            f.seek(5)
            assert f.read(3) == data[5:8]  # still reads right after the hash
    # Bytes written to a file open for update, still in its buffer, are hashed.
    with open(path, "r+b") as f:
        f.write(b"new")
        f.seek(0)
        assert vesk.file_digest(f).digest() == vesk.w64(b"new" + data[3:]).digest()


def test_in_memory_files_from_their_position():
    data = b"0123456789" * 1000
    f = io.BytesIO(data)
    assert vesk.file_digest(f, width=1024).digest() == vesk.w128(data).digest()
    assert f.tell() == len(data)
    f.seek(7)
    assert vesk.file_digest(f).digest() == vesk.w64(data[7:]).digest()
    f.write(b"more")  # its buffer is free again
    assert vesk.file_digest(io.BytesIO()).digest() == vesk.w64(b"").digest()


class Pieces(io.RawIOBase):
    """A binary file object without a descriptor, giving its bytes in uneven pieces;
    after `fail_at` bytes its readinto raises, or returns what `then` says."""

    def __init__(self, data, fail_at=None, then=OSError("the device went away")):
        self.data, self.at, self.fail_at, self.then = data, 0, fail_at, then

    def readable(self):
        return True

    def readinto(self, b):
        if self.fail_at is not None and self.at >= self.fail_at:
            if isinstance(self.then, BaseException):
                raise self.then
            return self.then
        n = min(len(b), len(self.data) - self.at, self.at % 5000 + 1)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


@pytest.mark.parametrize("bits", WIDTHS)
def test_file_objects_without_a_descriptor(bits, small_reads, random_bytes):
    for n in (0, 100, 3 * CHUNK, 40000):  # in memory, at the bound, in a temporary file
        data = random_bytes(n, n + 2)
        assert vesk.file_digest(Pieces(data), width=bits).digest() == MAKE[bits](data).digest()
    with pytest.raises(OSError, match="the device went away"):
        vesk.file_digest(Pieces(data, fail_at=20000), width=bits)
    with pytest.raises(BlockingIOError):
        vesk.file_digest(Pieces(data, fail_at=10, then=None), width=bits)
    with pytest.raises(ValueError, match="readinto"):
        vesk.file_digest(Pieces(data, fail_at=10, then=CHUNK + 1), width=bits)


def feed(fd, data):
    """Writes data to the descriptor on a thread of its own and closes it."""
    def run():
        with open(fd, "wb", closefd=True) as w:
            w.write(data)
    t = threading.Thread(target=run)
    t.start()
    return t


@pytest.mark.parametrize("bits", WIDTHS)
def test_pipes_and_fifos_past_the_memory_bound(bits, tmp_path, small_reads, random_bytes):
    data = random_bytes(10 * CHUNK + 3, bits)
    want = MAKE[bits](data).digest()
    for buffering in (0, -1):  # the descriptor itself, or through a buffer
        r, w = os.pipe()
        writer = feed(w, data)
        with open(r, "rb", buffering=buffering) as f:
            assert vesk.file_digest(f, width=bits).digest() == want, buffering
        writer.join()
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(data))
    writer.start()
    assert vesk.file_digest(fifo, width=bits).digest() == want
    writer.join()


def test_a_pipe_past_the_real_memory_bound(random_bytes):
    data = random_bytes(9 << 20, 3)  # the bound is 8 MiB
    r, w = os.pipe()
    writer = feed(w, data)
    with open(r, "rb", buffering=0) as f:
        assert vesk.file_digest(f).digest() == vesk.w64(data).digest()
    writer.join()


def test_the_temporary_file_goes_under_tmpdir(tmp_path, small_reads, monkeypatch):
    missing = tmp_path / "none"
    monkeypatch.setenv("TMPDIR", str(missing))
    assert vesk.file_digest(Pieces(b"x" * 100)).digest() == vesk.w64(b"x" * 100).digest()
    with pytest.raises(FileNotFoundError) as caught:
        vesk.file_digest(Pieces(b"x" * 40000))
    assert f"cannot create a temporary file in '{missing}'" in str(caught.value)


# How the file changes after its first piece was read: truncated to a length, or grown.
CHANGES = [("truncated to what was read", CHUNK, 0), ("truncated mid-chunk", 6000, 0),
           ("truncated to nothing", 0, 0), ("grown by a byte", None, 1),
           ("grown by a chunk", None, CHUNK)]


@pytest.mark.parametrize("change", CHANGES, ids=[c[0] for c in CHANGES])
def test_a_file_that_changes_while_read_gives_no_digest(change, tmp_path, small_reads,
                                                        read_hook, random_bytes):
    _, truncate_to, grow = change
    path = tmp_path / "changing"

    def alter():
        if truncate_to is not None:
            os.truncate(path, truncate_to)
        with open(path, "ab") as f:
            f.write(b"x" * grow)

    read_hook(alter)
    for how in ("path", "file object"):
        write(path, random_bytes(10 * CHUNK + 5, 4))
        with pytest.raises(vesk.FileChangedError) as caught:
            if how == "path":
                vesk.file_digest(str(path))
            else:
                with open(path, "rb") as f:
                    vesk.file_digest(f)
        e = caught.value
        assert isinstance(e, OSError)
        assert e.filename == str(path), how
        assert str(e) == f"file changed while being read: {str(path)!r}"


def test_an_unchanged_file_through_the_hook(tmp_path, small_reads, read_hook, random_bytes):
    calls = []
    read_hook(lambda: calls.append(1))
    data = random_bytes(10 * CHUNK, 5)
    assert vesk.file_digest(write(tmp_path / "f", data)).digest() == vesk.w64(data).digest()
    assert calls == [1]
    read_hook(lambda: 1 / 0)  # the hook's own error comes out
    with pytest.raises(ZeroDivisionError):
        vesk.file_digest(tmp_path / "f")


def test_system_errors_as_python_raises_them(tmp_path):
    missing = tmp_path / "missing"
    cases = [(missing, FileNotFoundError), (tmp_path, IsADirectoryError),
             (os.fsencode(missing), FileNotFoundError)]
    for path, kind in cases:
        with pytest.raises(kind) as caught:
            vesk.file_digest(path)
        assert caught.value.filename == os.fspath(path)
        with pytest.raises(kind):
            open(path, "rb").read()  # as Python says it
    with pytest.raises(ValueError, match="embedded null byte"):
        vesk.file_digest("a\0b")
    locked = write(tmp_path / "locked", b"secret")
    locked.chmod(0)
    if os.geteuid() == 0:
        pytest.skip("running as root: no permission is ever denied")
    with pytest.raises(PermissionError) as caught:
        vesk.file_digest(locked)
    assert caught.value.filename == str(locked)


SHOW_STDIN = "import sys, vesk; print(vesk.file_digest(sys.stdin.buffer, width=1024).hexdigest())"


def test_standard_input_as_a_file_and_as_a_pipe(tmp_path, random_bytes):
    data = random_bytes(100000, 6)
    want = vesk.w128(data).hexdigest() + "\n"
    path = write(tmp_path / "in", data)
    with open(path, "rb") as f:
        f.seek(100)  # a file given as standard input is read from its offset
        run = subprocess.run([sys.executable, "-c", SHOW_STDIN], stdin=f, capture_output=True)
    assert (run.returncode, run.stdout.decode(), run.stderr) == (0, vesk.w128(data[100:]).hexdigest() + "\n", b"")
    run = subprocess.run([sys.executable, "-c", SHOW_STDIN], input=data, capture_output=True)
    assert (run.returncode, run.stdout.decode(), run.stderr) == (0, want, b"")


MEASURE = """
import resource, sys, vesk
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
h = vesk.file_digest(sys.stdin.buffer)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(h.hexdigest(), (after - before) // 1024)
"""


def test_memory_stays_bounded_for_a_long_pipe():
    # Three times the bound of 8 MiB: held whole, it would pass what is allowed below.
    size = 24 << 20
    feeder = subprocess.Popen(["head", "-c", str(size), "/dev/zero"], stdout=subprocess.PIPE)
    run = subprocess.run([sys.executable, "-c", MEASURE], stdin=feeder.stdout,
                         capture_output=True, text=True)
    feeder.stdout.close()
    feeder.wait()
    assert run.returncode == 0, run.stderr
    digest, grown_mib = run.stdout.split()
    assert len(digest) == 128
    assert int(grown_mib) < 16
