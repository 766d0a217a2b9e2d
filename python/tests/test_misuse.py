"""Each misuse raises its exception with words that say what is wrong, and an object that
refuses something is left as it was: it goes on to the right digest."""

import hashlib
import io

import pytest

import vesk


def refusal(call):
    """The exception type and message of a call that must fail."""
    with pytest.raises(Exception) as caught:
        call()
    return type(caught.value), str(caught.value)


# Calls that must fail, the exception, and words of its message.
CALL_ERRORS = [
    ("str data", lambda: vesk.w64("abc"), TypeError, "Strings must be encoded before hashing"),
    ("str to new", lambda: vesk.new("vesk-512", "abc"), TypeError, "Strings must be encoded"),
    ("negative length", lambda: vesk.w64(length=-1), ValueError, "must not be negative"),
    ("float length", lambda: vesk.w64(length=1.0), TypeError, "length must be an int"),
    ("str length", lambda: vesk.w128(length="3"), TypeError, "length must be an int"),
    ("length of 2**61", lambda: vesk.w64(length=2**61), OverflowError, "64-bit length word"),
    ("length past 64 bits", lambda: vesk.w64(length=2**70), OverflowError, "length word"),
    ("data past the length", lambda: vesk.w64(b"abcd", length=3), ValueError,
     "passes the declared length of 3 bytes by 1 byte"),
    ("two positional", lambda: vesk.w64(b"a", b"b"), TypeError, "at most 1 positional"),
    ("data by keyword", lambda: vesk.w64(data=b"a"), TypeError, "unexpected keyword argument 'data'"),
    ("misspelt keyword", lambda: vesk.w128(lenght=3), TypeError, "'lenght'"),
    ("unknown name", lambda: vesk.new("sha512"), ValueError, "unsupported hash type"),
    ("name not str", lambda: vesk.new(512), TypeError, "must be str"),
    ("bits past the data", lambda: vesk.hash_bits(b"ab", 17), ValueError, "past the data"),
    ("negative bits", lambda: vesk.hash_bits(b"ab", -1), ValueError, "must not be negative"),
    ("bits past 64 bits", lambda: vesk.hash_bits(b"ab", 2**64), OverflowError, "length word"),
    ("float bits", lambda: vesk.hash_bits(b"ab", 8.0), TypeError, "bits must be an int"),
    ("str to hash_bits", lambda: vesk.hash_bits("ab", 8), TypeError, "Strings must be encoded"),
    ("bad width", lambda: vesk.hash_bits(b"ab", 8, width=256), ValueError, "512 or 1024"),
    ("bad file width", lambda: vesk.file_digest(io.BytesIO(), width=64), ValueError, "512 or 1024"),
    ("not a file", lambda: vesk.file_digest(5), ValueError, "binary reading mode"),
    ("a text file", lambda: vesk.file_digest(io.StringIO("x")), ValueError,
     "binary reading mode"),
    ("the type itself", lambda: vesk.Hash(), TypeError, "cannot create"),
]


@pytest.mark.parametrize("case", CALL_ERRORS, ids=[c[0] for c in CALL_ERRORS])
def test_calls_refused_with_their_reason(case):
    _, call, kind, words = case
    got, message = refusal(call)
    assert got is kind, message
    assert words in message


def non_contiguous_buffers():
    yield "strided memoryview", memoryview(bytes(range(16)))[::2]
    yield "int", 5
    yield "list", [1, 2, 3]
    try:
        import numpy
    except ImportError:
        return
    yield "strided numpy", numpy.arange(16, dtype=numpy.uint8)[::2]
    yield "Fortran-ordered numpy", numpy.asfortranarray(numpy.zeros((4, 4), dtype=numpy.uint8))


@pytest.mark.parametrize("bits", [512, 1024])
def test_buffers_refused_as_hashlib_refuses_them(bits):
    make = vesk.w64 if bits == 512 else vesk.w128
    for kind, buf in non_contiguous_buffers():
        want = refusal(lambda: hashlib.sha512(buf))
        assert refusal(lambda: make(buf)) == want, kind
        h = make(length=4)
        assert refusal(lambda: h.update(buf)) == want, kind
        assert h.remaining == 4
        assert refusal(lambda: vesk.hash_bits(buf, 0, width=bits)) == want, kind


# Misuse of an object: how it is made and taken to the point of the misuse, the misuse,
# what it raises, the message's words; then the bytes that complete it and the message
# whose digest it must then give.
OBJECT_ERRORS = [
    ("update past the length", lambda: vesk.w64(length=10), lambda h: h.update(b"x" * 11),
     "would pass the declared length of 10 bytes by 1 byte", b"y" * 10, b"y" * 10),
    ("second update past it", lambda: vesk.w64(b"abcd", length=10),
     lambda h: h.update(b"x" * 8), "an update of 8 bytes would pass the declared length of "
     "10 bytes by 2 bytes", b"efghij", b"abcdefghij"),
    ("hashlib's habit", lambda: vesk.w64(), lambda h: h.update(b"x"), "vesk.w64(length=N)",
     b"", b""),
    ("update of a whole message", lambda: vesk.w128(b"abc"), lambda h: h.update(b"d"),
     "vesk.w128(length=N), or pass the whole message, vesk.w128(data)", b"", b"abc"),
    ("digest too soon", lambda: vesk.w64(b"ab", length=5), lambda h: h.digest(),
     "3 of its declared 5 bytes are still to come", b"cde", b"abcde"),
    ("hexdigest too soon", lambda: vesk.w128(length=1), lambda h: h.hexdigest(),
     "1 of its declared 1 byte is still to come", b"z", b"z"),
    ("str update", lambda: vesk.w64(length=3), lambda h: h.update("abc"),
     "Strings must be encoded before hashing", b"abc", b"abc"),
    ("update after the digest", None, lambda h: h.update(b"c"),
     "would pass the declared length of 2 bytes by 1 byte", b"", b"ab"),
]


def finished_by_pieces():
    h = vesk.w64(length=2)
    h.update(b"a")
    h.update(b"b")
    h.digest()
    return h


@pytest.mark.parametrize("case", OBJECT_ERRORS, ids=[c[0] for c in OBJECT_ERRORS])
def test_an_object_is_unchanged_by_what_it_refuses(case):
    _, make, misuse, words, rest, message = case
    h = make() if make is not None else finished_by_pieces()
    remaining = h.remaining
    kind = TypeError if "Strings" in words else ValueError
    for _ in range(2):  # refused again, the same way
        got, text = refusal(lambda: misuse(h))
        assert got is kind and words in text, text
        assert h.remaining == remaining
    h.update(rest)
    whole = vesk.w64 if h.digest_size == 64 else vesk.w128
    assert h.digest() == whole(message).digest()
    h.update(b"")  # nothing more is still allowed
    assert h.hexdigest() == whole(message).hexdigest()


def test_copies_carry_on_apart():
    h = vesk.w64(b"abc", length=6)
    c = h.copy()
    c.update(b"def")
    h.update(b"xyz")
    assert (h.digest(), c.digest()) == (vesk.w64(b"abcxyz").digest(), vesk.w64(b"abcdef").digest())
    # A copy of a finished object, of one taken in pieces and of a one-shot.
    assert h.copy().digest() == h.digest()
    one = vesk.w128(b"q")
    assert one.copy().hexdigest() == one.hexdigest() and one.copy() is not one
    c = vesk.w64(length=4).copy()
    assert c.remaining == 4
    with pytest.raises(ValueError, match="would pass the declared length"):
        c.update(b"12345")


def test_the_largest_declared_length_is_taken():
    h = vesk.w64(b"abc", length=2**61 - 1)
    assert h.remaining == 2**61 - 4
    with pytest.raises(ValueError, match="still to come"):
        h.digest()
