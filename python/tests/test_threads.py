"""Threads: many updating one object at once never corrupt it, and threads on objects and
files of their own get their own digests."""

import threading

import pytest

import vesk

MAKE = {512: vesk.w64, 1024: vesk.w128}


def run_all(targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


@pytest.mark.parametrize("bits", [512, 1024])
def test_threads_on_one_object(bits, random_bytes):
    # Every thread adds the same piece, so any order of the updates is the same message;
    # the piece is past the GIL threshold and not a whole number of blocks.
    piece = random_bytes(3001, bits)
    threads, rounds = 8, 40
    h = MAKE[bits](length=len(piece) * threads * rounds)
    refused = []
    all_done = threading.Barrier(threads)

    def work():
        for _ in range(rounds):
            h.update(piece)
        all_done.wait()
        try:  # one piece too many, from every thread: refused each time, the object intact
            h.update(piece)
        except ValueError:
            refused.append(1)

    run_all([work] * threads)
    assert len(refused) == threads
    assert h.remaining == 0
    assert h.digest() == MAKE[bits](piece * (threads * rounds)).digest()


@pytest.mark.parametrize("bits", [512, 1024])
def test_threads_on_objects_and_files_of_their_own(bits, tmp_path, random_bytes):
    messages = [random_bytes(100000 + 17 * i, i) for i in range(8)]
    want = [MAKE[bits](m).digest() for m in messages]
    paths = []
    for i, m in enumerate(messages):
        paths.append(tmp_path / f"f{i}")
        paths[-1].write_bytes(m)
    got = {}

    def work(i):
        m = messages[i]
        h = MAKE[bits](m[:5000], length=len(m))
        for at in range(5000, len(m), 30000):
            h.update(m[at:at + 30000])
        got[i] = (MAKE[bits](m).digest(), h.digest(),
                  vesk.file_digest(paths[i], width=bits).digest(),
                  vesk.hash_bits(m, 8 * len(m) - 3, width=bits))

    run_all([lambda i=i: work(i) for i in range(8)])
    for i, m in enumerate(messages):
        assert got[i][:3] == (want[i],) * 3, i
        assert got[i][3] == vesk.hash_bits(m, 8 * len(m) - 3, width=bits), i


@pytest.mark.parametrize("declared", [False, True])
def test_a_bytearray_cannot_be_resized_while_it_is_hashed(declared, random_bytes):
    # The hash runs without the GIL, and the buffer stays exported meanwhile: growing it
    # from another thread is refused until the hash is done, so the digest is that of the
    # bytes as they were. Appends that come before the hash takes the buffer only make the
    # message longer; a declared length leaves room for them, and zeros fill the rest.
    data = bytearray(random_bytes(32 << 20, 5))
    room = 1 << 20
    h = vesk.w64(length=len(data) + room) if declared else None
    started = threading.Event()
    result = {}

    def work():
        started.set()
        if declared:
            h.update(data)
            h.update(bytes(h.remaining))
            result["digest"] = h.digest()
        else:
            result["digest"] = vesk.w64(data).digest()

    t = threading.Thread(target=work)
    t.start()
    started.wait()
    refused = False
    while t.is_alive() and not refused and len(data) < (32 << 20) + room:
        try:
            data.append(0)
        except BufferError:
            refused = True
    t.join()
    assert refused, "the bytearray was resized while it was hashed"
    message = bytes(data)
    if declared:
        message += bytes((32 << 20) + room - len(data))
    assert result["digest"] == vesk.w64(message).digest()
