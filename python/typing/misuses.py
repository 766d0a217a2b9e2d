"""Misuses of vesk that mypy --strict must reject: each line marked "# error: CODE"
must get an error of that code, and no other line an error."""

import vesk

count: int = vesk.w64(b"abc").digest()  # error: assignment
total = vesk.w64(b"abc").digest() + 1  # error: operator
vesk.w64("abc")  # error: arg-type
vesk.w64(b"abc", 3)  # error: misc
vesk.w128(data=b"abc")  # error: call-arg
vesk.w64(length="3")  # error: arg-type
h = vesk.w64(length=3)
h.remaining = 0  # error: misc
h.update("abc")  # error: arg-type
text: str = vesk.hash_bits(b"\x80", 1)  # error: assignment
with open(__file__) as f:
    vesk.file_digest(f)  # error: arg-type
vesk.file_digest(b"name", 1024)  # error: misc
