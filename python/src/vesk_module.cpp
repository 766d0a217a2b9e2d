// vesk._vesk: the vesk hash for Python, over the project's streaming engine.
//
// A hash object knows the length of its message before its first byte, because the
// length enters the first state. Two kinds of object come out of one type:
//   - a finished object, made by a one-shot (vesk.w64(data), file_digest, a declared
//     length met by its first piece): it holds only its digest, no context and no lock,
//     and nothing about it can change any more;
//   - an object that still takes pieces (vesk.w64(length=N)): it owns a context and a
//     lock, and counts the bytes still to come. Its digest, once taken, replaces both.
//
// Locking, as hashlib's objects do it: the fields of an object other than its context's
// contents are read and written only with the GIL held; the context's contents only with
// the object's lock held, which is what lets an update of 2 KiB or more hash with the GIL
// released. An update checks the count under the lock, hashes, and takes the bytes off
// the count once it holds the GIL again, before it lets go of the lock; so a second
// thread that waited for the lock sees the count of the first one's update.
//
// Everything here is built for any x86-64 processor; the kernels come with the engine,
// each compiled for its own instruction set.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "engine.hpp"
#include "input.hpp"
#include "vesk_stream.hpp"

#ifndef VESK_VERSION_TEXT
#error "VESK_VERSION_TEXT is set by the build to the project's version"
#endif

namespace {

using vesk_engine::hash_context;
using vesk_engine::hash_engine;

// hashlib's threshold: inputs from this size on are hashed with the GIL released.
constexpr Py_ssize_t gil_release_bytes = 2048;

// The largest message the 64-bit length word counts in bits: 2**61 - 1 bytes.
constexpr uint64_t max_message_bytes = UINT64_MAX / 8;

// What each width shows Python, set up once when the module loads.
struct width_info {
    const hash_engine* engine;
    const char* constructor;  // "w64", for messages that name it
    PyObject* name;           // "vesk-512"
    PyObject* digest_size;
    PyObject* block_size;
};
width_info widths[2];  // W64, W128

PyObject* file_changed_error;
// Private knobs of the tests: a callable run after the first piece read from a file, and
// the reader's chunk size, memory bound and read-ahead threshold.
PyObject* read_hook;
vesk_engine::input_limits reader_limits;

struct hash_object {
    PyObject_HEAD
    const width_info* width;
    hash_context* ctx;        // null once finished
    PyThread_type_lock lock;  // null for an object made finished
    uint64_t length;          // the message's length in bytes, declared or taken from data
    uint64_t remaining;       // bytes still to come
    bool declared;            // made with length=
    bool finished;            // digest holds the digest
    uint8_t digest[vesk_engine::max_digest_bytes];
};

// Filled in when the module loads; a static type, as the C API's own objects have.
PyTypeObject hash_type = [] {
    PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    return t;
}();

// ---------------------------------------------------------------------------------------
// Small helpers

std::size_t digest_bytes(const hash_object* h) { return h->width->engine->digest_bytes; }

// The object's lock, taken without holding up other threads when it is contended, and
// given back on leaving the scope; nothing for an object without one.
class object_lock {
public:
    explicit object_lock(hash_object* h) : lock_(h->lock) {
        if (lock_ != nullptr && !PyThread_acquire_lock(lock_, NOWAIT_LOCK)) {
            Py_BEGIN_ALLOW_THREADS
            PyThread_acquire_lock(lock_, WAIT_LOCK);
            Py_END_ALLOW_THREADS
        }
    }
    ~object_lock() {
        if (lock_ != nullptr) PyThread_release_lock(lock_);
    }
    object_lock(const object_lock&) = delete;
    object_lock& operator=(const object_lock&) = delete;

private:
    PyThread_type_lock lock_;
};

// The bytes of a message argument, as hashlib takes them: any buffer that gives itself as
// simple contiguous bytes, held exported for as long as this lives. A bytes object is
// read in place.
class message_bytes {
public:
    message_bytes() = default;
    ~message_bytes() {
        if (view_.obj != nullptr) PyBuffer_Release(&view_);
    }
    message_bytes(const message_bytes&) = delete;
    message_bytes& operator=(const message_bytes&) = delete;

    // False with the exception set where obj is not such a buffer.
    bool take(PyObject* obj) {
        if (PyBytes_CheckExact(obj)) {
            data_ = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj));
            size_ = PyBytes_GET_SIZE(obj);
            return true;
        }
        if (PyUnicode_Check(obj)) {
            PyErr_SetString(PyExc_TypeError, "Strings must be encoded before hashing");
            return false;
        }
        if (!PyObject_CheckBuffer(obj)) {
            PyErr_SetString(PyExc_TypeError, "object supporting the buffer API required");
            return false;
        }
        if (PyObject_GetBuffer(obj, &view_, PyBUF_SIMPLE) != 0) {
            view_.obj = nullptr;
            return false;
        }
        if (view_.ndim > 1) {
            PyErr_SetString(PyExc_BufferError, "Buffer must be single-dimension");
            return false;
        }
        data_ = static_cast<const uint8_t*>(view_.buf);
        size_ = view_.len;
        return true;
    }
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return static_cast<uint64_t>(size_); }
    bool large() const { return size_ >= gil_release_bytes; }

private:
    Py_buffer view_{};
    const uint8_t* data_ = nullptr;
    Py_ssize_t size_ = 0;
};

// A length or bit count: an int (or an object with __index__), not negative, at most max.
// False with TypeError, ValueError or OverflowError set.
bool take_count(PyObject* obj, const char* what, uint64_t max, const char* too_large,
                uint64_t& out) {
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", what,
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    PyObject* n = PyNumber_Index(obj);
    if (n == nullptr) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    bool ok = !(v == -1 && PyErr_Occurred());
    if (ok && (overflow < 0 || (overflow == 0 && v < 0))) {
        PyErr_Format(PyExc_ValueError, "%s must not be negative, not %S", what, n);
        ok = false;
    }
    uint64_t u = static_cast<uint64_t>(v);
    bool past_64_bits = false;
    if (ok && overflow > 0) {
        u = PyLong_AsUnsignedLongLong(n);
        past_64_bits = PyErr_Occurred() != nullptr;
        PyErr_Clear();
    }
    if (ok && (past_64_bits || u > max)) {
        PyErr_Format(PyExc_OverflowError, "%s of %S %s", what, n, too_large);
        ok = false;
    }
    Py_DECREF(n);
    out = u;
    return ok;
}

// The width= argument of hash_bits and file_digest.
const width_info* take_width(PyObject* obj) {
    if (obj == nullptr) return &widths[0];
    if (!PyLong_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "width must be an int, not %.100s", Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    int overflow = 0;
    const long w = PyLong_AsLongAndOverflow(obj, &overflow);
    if (w == -1 && PyErr_Occurred()) return nullptr;
    if (overflow == 0 && w == 512) return &widths[0];
    if (overflow == 0 && w == 1024) return &widths[1];
    PyErr_Format(PyExc_ValueError, "width must be 512 or 1024 (the digest's bits), not %S", obj);
    return nullptr;
}

// Keyword arguments of a METH_FASTCALL | METH_KEYWORDS function, matched by name.
struct keyword {
    const char* name;
    PyObject** value;
};

template <std::size_t N>
bool take_keywords(const char* function, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, const keyword (&known)[N]) {
    if (kwnames == nullptr) return true;
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        bool matched = false;
        for (const keyword& k : known) {
            if (PyUnicode_CompareWithASCIIString(key, k.name) == 0) {
                *k.value = args[nargs + i];
                matched = true;
                break;
            }
        }
        if (!matched) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                         function, key);
            return false;
        }
    }
    return true;
}

bool at_most_positional(const char* function, Py_ssize_t nargs, Py_ssize_t most) {
    if (nargs <= most) return true;
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional argument%s (%zd given)",
                 function, most, most == 1 ? "" : "s", nargs);
    return false;
}

// "1 byte", "5 bytes".
std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

PyObject* hex_of(const uint8_t* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(2 * n), 127);
    if (s == nullptr) return nullptr;
    Py_UCS1* out = PyUnicode_1BYTE_DATA(s);
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<Py_UCS1>(digits[bytes[i] >> 4]);
        out[2 * i + 1] = static_cast<Py_UCS1>(digits[bytes[i] & 15]);
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// Hash objects

hash_object* new_object(const width_info* width) {
    hash_object* h = PyObject_New(hash_object, &hash_type);
    if (h == nullptr) return nullptr;
    h->width = width;
    h->ctx = nullptr;
    h->lock = nullptr;
    h->length = 0;
    h->remaining = 0;
    h->declared = false;
    h->finished = false;
    return h;
}

// Gives the object a context and a lock; false with MemoryError set.
bool start_stream(hash_object* h) {
    h->ctx = new (std::nothrow) hash_context;
    h->lock = h->ctx != nullptr ? PyThread_allocate_lock() : nullptr;
    if (h->lock == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

void hash_dealloc(PyObject* self) {
    auto* h = reinterpret_cast<hash_object*>(self);
    delete h->ctx;
    if (h->lock != nullptr) PyThread_free_lock(h->lock);
    PyObject_Free(self);
}

// A finished object holding the digest of the whole message at data.
PyObject* one_shot(const width_info* width, const message_bytes& msg, bool declared) {
    hash_object* h = new_object(width);
    if (h == nullptr) return nullptr;
    const hash_engine* e = width->engine;
    if (msg.large()) {
        Py_BEGIN_ALLOW_THREADS
        e->oneshot(msg.data(), msg.size(), h->digest);
        Py_END_ALLOW_THREADS
    } else {
        e->oneshot(msg.data(), msg.size(), h->digest);
    }
    h->length = msg.size();
    h->declared = declared;
    h->finished = true;
    return reinterpret_cast<PyObject*>(h);
}

// w64(data=b"", /, *, length=None, usedforsecurity=True), and w128, and new after its name.
PyObject* make_hash(const width_info* width, const char* function, PyObject* data,
                    PyObject* length) {
    message_bytes msg;
    if (data != nullptr && !msg.take(data)) return nullptr;
    if (length == nullptr || length == Py_None) {
        if (msg.size() > max_message_bytes) {
            PyErr_SetString(PyExc_OverflowError,
                            "a message of more than 2**61 - 1 bytes is past what the 64-bit "
                            "length word counts");
            return nullptr;
        }
        return one_shot(width, msg, false);
    }
    uint64_t declared = 0;
    if (!take_count(length, "length", max_message_bytes,
                    "bytes is past what the 64-bit length word counts (at most 2**61 - 1 bytes)",
                    declared))
        return nullptr;
    if (msg.size() > declared) {
        PyErr_Format(PyExc_ValueError,
                     "%s(): the data of %s passes the declared length of %s by %s", function,
                     bytes_text(msg.size()).c_str(), bytes_text(declared).c_str(),
                     bytes_text(msg.size() - declared).c_str());
        return nullptr;
    }
    if (msg.size() == declared) return one_shot(width, msg, true);

    hash_object* h = new_object(width);
    if (h == nullptr) return nullptr;
    if (!start_stream(h)) {
        Py_DECREF(h);
        return nullptr;
    }
    const hash_engine* e = width->engine;
    e->init(h->ctx, declared << 3);
    if (msg.large()) {
        Py_BEGIN_ALLOW_THREADS
        e->absorb(h->ctx, msg.data(), msg.size());
        Py_END_ALLOW_THREADS
    } else {
        e->absorb(h->ctx, msg.data(), msg.size());
    }
    h->length = declared;
    h->remaining = declared - msg.size();
    h->declared = true;
    return reinterpret_cast<PyObject*>(h);
}

template <int Width>
PyObject* width_constructor(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    const width_info* width = &widths[Width];
    PyObject* data = nargs > 0 ? args[0] : nullptr;
    if (nargs <= 1 && kwnames == nullptr) return make_hash(width, width->constructor, data, nullptr);
    PyObject *length = nullptr, *usedforsecurity = nullptr;
    const keyword known[] = {{"length", &length}, {"usedforsecurity", &usedforsecurity}};
    if (!at_most_positional(width->constructor, nargs, 1) ||
        !take_keywords(width->constructor, args, nargs, kwnames, known))
        return nullptr;
    return make_hash(width, width->constructor, data, length);
}

PyObject* new_hash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject *name = nargs > 0 ? args[0] : nullptr, *data = nargs > 1 ? args[1] : nullptr;
    PyObject *length = nullptr, *usedforsecurity = nullptr;
    PyObject *name_kw = nullptr, *data_kw = nullptr;
    const keyword known[] = {{"name", &name_kw},
                             {"data", &data_kw},
                             {"length", &length},
                             {"usedforsecurity", &usedforsecurity}};
    if (!at_most_positional("new", nargs, 2) || !take_keywords("new", args, nargs, kwnames, known))
        return nullptr;
    if ((name_kw != nullptr && name != nullptr) || (data_kw != nullptr && data != nullptr)) {
        PyErr_Format(PyExc_TypeError, "new() got multiple values for argument '%s'",
                     name_kw != nullptr && name != nullptr ? "name" : "data");
        return nullptr;
    }
    if (name == nullptr) name = name_kw;
    if (data == nullptr) data = data_kw;
    if (name == nullptr) {
        PyErr_SetString(PyExc_TypeError, "new() missing required argument 'name' (pos 1)");
        return nullptr;
    }
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "new() argument 'name' must be str, not %.100s",
                     Py_TYPE(name)->tp_name);
        return nullptr;
    }
    // As hashlib.new takes "SHA512", this takes "VESK-512".
    PyObject* lower = PyObject_CallMethod(name, "lower", nullptr);
    if (lower == nullptr) return nullptr;
    const width_info* width = nullptr;
    for (const width_info& w : widths)
        if (PyUnicode_Compare(lower, w.name) == 0) width = &w;
    Py_DECREF(lower);
    if (width == nullptr) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_ValueError, "unsupported hash type %S (vesk has 'vesk-512' and "
                                           "'vesk-1024')", name);
        return nullptr;
    }
    return make_hash(width, "new", data, length);
}

PyObject* hash_update(PyObject* self, PyObject* data) {
    auto* h = reinterpret_cast<hash_object*>(self);
    message_bytes msg;
    if (!msg.take(data)) return nullptr;
    const uint64_t n = msg.size();
    if (n == 0) Py_RETURN_NONE;
    const object_lock lock(h);
    if (n > h->remaining) {
        const std::string update = bytes_text(n), length = bytes_text(h->length),
                          passed = bytes_text(n - h->remaining);
        const char* make = h->width->constructor;
        if (h->declared)
            PyErr_Format(PyExc_ValueError,
                         "an update of %s would pass the declared length of %s by %s",
                         update.c_str(), length.c_str(), passed.c_str());
        else
            PyErr_Format(PyExc_ValueError,
                         "this %U object was made for a whole message of %s, which an update "
                         "of %s would pass by %s: the hash takes the message's length before "
                         "its first byte, so declare the length of a message given in pieces, "
                         "vesk.%s(length=N), or pass the whole message, vesk.%s(data)",
                         h->width->name, length.c_str(), update.c_str(), passed.c_str(), make,
                         make);
        return nullptr;
    }
    const hash_engine* e = h->width->engine;
    if (msg.large()) {
        Py_BEGIN_ALLOW_THREADS
        e->absorb(h->ctx, msg.data(), n);
        Py_END_ALLOW_THREADS
    } else {
        e->absorb(h->ctx, msg.data(), n);
    }
    h->remaining -= n;
    Py_RETURN_NONE;
}

// Makes h finished, if every byte has come; false with ValueError set otherwise.
bool finish(hash_object* h) {
    if (h->finished) return true;
    const object_lock lock(h);
    if (h->finished) return true;  // by another thread while this one waited
    if (h->remaining > 0) {
        PyErr_Format(PyExc_ValueError,
                     "the digest is taken at the end of the message: %llu of its declared %s "
                     "%s still to come",
                     static_cast<unsigned long long>(h->remaining), bytes_text(h->length).c_str(),
                     h->remaining == 1 ? "is" : "are");
        return false;
    }
    h->width->engine->final(h->ctx, h->digest);
    delete h->ctx;
    h->ctx = nullptr;
    h->finished = true;
    return true;
}

PyObject* hash_digest(PyObject* self, PyObject*) {
    auto* h = reinterpret_cast<hash_object*>(self);
    if (!finish(h)) return nullptr;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(h->digest),
                                     static_cast<Py_ssize_t>(digest_bytes(h)));
}

PyObject* hash_hexdigest(PyObject* self, PyObject*) {
    auto* h = reinterpret_cast<hash_object*>(self);
    if (!finish(h)) return nullptr;
    return hex_of(h->digest, digest_bytes(h));
}

PyObject* hash_copy(PyObject* self, PyObject*) {
    auto* h = reinterpret_cast<hash_object*>(self);
    hash_object* c = new_object(h->width);
    if (c == nullptr) return nullptr;
    const object_lock lock(h);
    if (!h->finished && !start_stream(c)) {
        Py_DECREF(c);
        return nullptr;
    }
    if (h->ctx != nullptr) *c->ctx = *h->ctx;
    c->length = h->length;
    c->remaining = h->remaining;
    c->declared = h->declared;
    c->finished = h->finished;
    std::memcpy(c->digest, h->digest, sizeof h->digest);
    return reinterpret_cast<PyObject*>(c);
}

PyObject* get_name(PyObject* self, void*) {
    PyObject* name = reinterpret_cast<hash_object*>(self)->width->name;
    Py_INCREF(name);
    return name;
}
PyObject* get_digest_size(PyObject* self, void*) {
    PyObject* size = reinterpret_cast<hash_object*>(self)->width->digest_size;
    Py_INCREF(size);
    return size;
}
PyObject* get_block_size(PyObject* self, void*) {
    PyObject* size = reinterpret_cast<hash_object*>(self)->width->block_size;
    Py_INCREF(size);
    return size;
}
PyObject* get_remaining(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(reinterpret_cast<hash_object*>(self)->remaining);
}

PyObject* hash_repr(PyObject* self) {
    auto* h = reinterpret_cast<hash_object*>(self);
    if (h->remaining > 0)
        return PyUnicode_FromFormat("<%U hash object, %llu of %llu bytes to come, at %p>",
                                    h->width->name,
                                    static_cast<unsigned long long>(h->remaining),
                                    static_cast<unsigned long long>(h->length), self);
    return PyUnicode_FromFormat("<%U hash object, %llu bytes, at %p>", h->width->name,
                                static_cast<unsigned long long>(h->length), self);
}

PyMethodDef hash_methods[] = {
    {"update", hash_update, METH_O,
     "update($self, data, /)\n--\n\n"
     "Add the next piece of the message: any C-contiguous buffer, taken as its bytes.\n\n"
     "Raises ValueError, leaving the object as it was, where the piece would pass the\n"
     "message's length (the one declared with length=, or the whole message's)."},
    {"digest", hash_digest, METH_NOARGS,
     "digest($self, /)\n--\n\n"
     "The digest as bytes (64 for vesk-512, 128 for vesk-1024), the same on every call.\n\n"
     "Raises ValueError, leaving the object as it was, while bytes are still to come."},
    {"hexdigest", hash_hexdigest, METH_NOARGS,
     "hexdigest($self, /)\n--\n\n"
     "The digest as a string of hexadecimal digits; raises ValueError as digest() does."},
    {"copy", hash_copy, METH_NOARGS,
     "copy($self, /)\n--\n\n"
     "A copy that carries on apart from this object."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef hash_getset[] = {
    {"name", get_name, nullptr,
     const_cast<char*>("The hash's name: 'vesk-512' or 'vesk-1024'."), nullptr},
    {"digest_size", get_digest_size, nullptr,
     const_cast<char*>("The size of the digest in bytes: 64 or 128."), nullptr},
    {"block_size", get_block_size, nullptr,
     const_cast<char*>("The hash's block size in bytes: 64 or 128."), nullptr},
    {"remaining", get_remaining, nullptr,
     const_cast<char*>("The bytes of the message still to come: 0 once it is whole."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---------------------------------------------------------------------------------------
// hash_bits

PyObject* hash_bits(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* width_arg = nullptr;
    const keyword known[] = {{"width", &width_arg}};
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "hash_bits() takes exactly 2 positional arguments (%zd given)",
                     nargs);
        return nullptr;
    }
    if (!take_keywords("hash_bits", args, nargs, kwnames, known)) return nullptr;
    const width_info* width = take_width(width_arg);
    if (width == nullptr) return nullptr;
    message_bytes msg;
    if (!msg.take(args[0])) return nullptr;
    uint64_t bits = 0;
    if (!take_count(args[1], "bits", UINT64_MAX,
                    "is past what the 64-bit length word counts", bits))
        return nullptr;
    if ((bits >> 3) + ((bits & 7) != 0) > msg.size()) {
        PyErr_Format(PyExc_ValueError, "%llu bits are past the data's %s",
                     static_cast<unsigned long long>(bits), bytes_text(msg.size()).c_str());
        return nullptr;
    }
    // Whole bytes are the one-shot's message; otherwise the whole bytes and then the
    // last byte's top bits, in reverse order with ones above them, under the bit count
    // as the length word.
    uint8_t digest[vesk_engine::max_digest_bytes];
    const hash_engine* e = width->engine;
    const uint64_t whole = bits >> 3;
    const unsigned partial = static_cast<unsigned>(bits & 7);
    auto run = [&] {
        if (partial == 0) {
            e->oneshot(msg.data(), whole, digest);
            return;
        }
        hash_context ctx;
        e->init(&ctx, bits);
        e->absorb(&ctx, msg.data(), whole);
        const uint8_t last = vesk::partial_byte(msg.data()[whole], partial);
        e->absorb(&ctx, &last, 1);
        e->final(&ctx, digest);
    };
    if (msg.large()) {
        Py_BEGIN_ALLOW_THREADS
        run();
        Py_END_ALLOW_THREADS
    } else {
        run();
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(digest),
                                     static_cast<Py_ssize_t>(e->digest_bytes));
}

// ---------------------------------------------------------------------------------------
// file_digest

// The reader's settings for one call: the knobs and the temporary folder of the moment.
vesk_engine::input_limits limits_now() {
    vesk_engine::input_limits l = reader_limits;
    l.temp_dir = vesk_engine::temp_dir_from_environment();
    return l;
}

// Raises what a failed reading of `name` comes to.
PyObject* raise_failure(const vesk_engine::hash_result& r, PyObject* name) {
    if (r.changed) {
        PyObject* e = PyObject_CallFunction(file_changed_error, "OsO", Py_None, r.error.c_str(),
                                            name);
        if (e != nullptr) {
            PyErr_SetObject(file_changed_error, e);
            Py_DECREF(e);
        }
        return nullptr;
    }
    // OSError(errno, ...) is the errno's own subclass: FileNotFoundError, IsADirectoryError.
    PyObject* e = PyObject_CallFunction(PyExc_OSError, "isO", r.error_number, r.error.c_str(),
                                        name);
    if (e != nullptr) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e)), e);
        Py_DECREF(e);
    }
    return nullptr;
}

PyObject* finished_object(const width_info* width, const uint8_t* digest, uint64_t length) {
    hash_object* h = new_object(width);
    if (h == nullptr) return nullptr;
    std::memcpy(h->digest, digest, width->engine->digest_bytes);
    h->length = length;
    h->finished = true;
    return reinterpret_cast<PyObject*>(h);
}

// After the engine ran: false with MemoryError or RuntimeError set where it threw.
bool engine_went_well(bool out_of_memory, const std::string& trouble) {
    if (out_of_memory) {
        PyErr_NoMemory();
        return false;
    }
    if (!trouble.empty()) {
        PyErr_SetString(PyExc_RuntimeError, trouble.c_str());
        return false;
    }
    return true;
}

// Runs the engine's reading of a descriptor with the GIL released. The test hook, where
// set, runs with the GIL after the first piece read. False with a Python exception set
// (the hook's, or MemoryError).
bool hash_fd_released(const width_info* width, int fd, bool at_start,
                      vesk_engine::hash_result& r) {
    const vesk_engine::input_limits limits = limits_now();
    PyObject* hook = read_hook;
    Py_XINCREF(hook);
    bool hook_failed = false, out_of_memory = false;
    PyThreadState* released = PyEval_SaveThread();
    vesk_engine::read_callback after_read;
    bool first = true;
    if (hook != nullptr)
        after_read = [&](uint64_t) {
            if (!first) return;
            first = false;
            PyEval_RestoreThread(released);
            PyObject* result = PyObject_CallObject(hook, nullptr);
            hook_failed = result == nullptr;
            Py_XDECREF(result);
            released = PyEval_SaveThread();
        };
    std::string trouble;
    try {
        vesk_engine::input_hasher hasher(limits);
        r = hasher.hash_descriptor(*width->engine, fd, at_start, after_read);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    } catch (const std::exception& e) {  // a thread that could not start, say
        trouble = e.what();
    }
    PyEval_RestoreThread(released);
    Py_XDECREF(hook);
    if (hook_failed) return false;
    return engine_went_well(out_of_memory, trouble);
}

// A path: opened and read with the GIL released, from its start.
PyObject* digest_of_path(const width_info* width, PyObject* path) {
    PyObject* name = PyOS_FSPath(path);
    if (name == nullptr) return nullptr;
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(name, &encoded)) {
        Py_DECREF(name);
        return nullptr;
    }
    const char* p = PyBytes_AS_STRING(encoded);
    int fd = -1, err = 0;
    for (;;) {  // opening a FIFO waits for its writer; a signal may cut the wait short
        Py_BEGIN_ALLOW_THREADS
        fd = ::open(p, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        err = errno;
        Py_END_ALLOW_THREADS
        if (fd >= 0 || err != EINTR) break;
        if (PyErr_CheckSignals() != 0) {
            Py_DECREF(encoded);
            Py_DECREF(name);
            return nullptr;
        }
    }
    Py_DECREF(encoded);
    if (fd < 0) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
        Py_DECREF(name);
        return nullptr;
    }
    vesk_engine::hash_result r;
    const bool ran = hash_fd_released(width, fd, true, r);
    ::close(fd);
    PyObject* result = !ran ? nullptr
                       : r.ok ? finished_object(width, r.digest.data(), r.bytes)
                              : raise_failure(r, name);
    Py_DECREF(name);
    return result;
}

// The name a file object's errors show: its name attribute, else its repr.
PyObject* name_of(PyObject* file) {
    PyObject* name = PyObject_GetAttrString(file, "name");
    if (name != nullptr) return name;
    PyErr_Clear();
    return PyObject_Repr(file);
}

PyObject* call_method(PyObject* obj, const char* method, PyObject* arg = nullptr) {
    PyObject* m = PyUnicode_FromString(method);
    if (m == nullptr) return nullptr;
    PyObject* r = PyObject_CallMethodObjArgs(obj, m, arg, nullptr);
    Py_DECREF(m);
    return r;
}

// An int result of a method with no arguments (tell, fileno); -1 with an exception set.
long long int_method(PyObject* obj, const char* method) {
    PyObject* r = call_method(obj, method);
    if (r == nullptr) return -1;
    const long long v = PyLong_AsLongLong(r);
    Py_DECREF(r);
    return v;
}

// An in-memory file with getbuffer() (io.BytesIO): its bytes from the current position
// to the end, hashed where they lie; the position moves to the end.
PyObject* digest_of_memory_file(const width_info* width, PyObject* file) {
    const long long pos = int_method(file, "tell");
    if (pos < 0 && PyErr_Occurred()) return nullptr;
    PyObject* view = call_method(file, "getbuffer");
    if (view == nullptr) return nullptr;
    PyObject* result = nullptr;
    {
        message_bytes all;
        if (all.take(view)) {
            const uint64_t from = std::min<uint64_t>(static_cast<uint64_t>(pos), all.size());
            const uint64_t n = all.size() - from;
            uint8_t digest[vesk_engine::max_digest_bytes];
            const hash_engine* e = width->engine;
            if (n >= static_cast<uint64_t>(gil_release_bytes)) {
                Py_BEGIN_ALLOW_THREADS
                e->oneshot(all.data() + from, n, digest);
                Py_END_ALLOW_THREADS
            } else {
                e->oneshot(all.data() + from, n, digest);
            }
            result = finished_object(width, digest, n);
        }
    }
    PyObject* released = result != nullptr ? call_method(view, "release") : nullptr;
    Py_DECREF(view);
    if (released == nullptr) {
        Py_XDECREF(result);
        return nullptr;
    }
    Py_DECREF(released);
    PyObject* end = PyObject_CallMethod(file, "seek", "ii", 0, SEEK_END);
    if (end == nullptr) {
        Py_DECREF(result);
        return nullptr;
    }
    Py_DECREF(end);
    return result;
}

// Any other binary file object, read through readinto() to its end, as a pipe is: held
// in memory up to the bound, beyond it in a temporary file. Its reads run with the GIL,
// into a buffer of the module's own that the object cannot outlive, and are copied on;
// the hashing runs without.
PyObject* digest_of_readable(const width_info* width, PyObject* file) {
    const vesk_engine::input_limits limits = limits_now();
    PyObject* buffer = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(limits.chunk_bytes));
    if (buffer == nullptr) return nullptr;
    PyObject* whole_view = PyMemoryView_FromObject(buffer);
    PyObject* readinto = PyUnicode_FromString("readinto");
    if (whole_view == nullptr || readinto == nullptr) {
        Py_XDECREF(readinto);
        Py_XDECREF(whole_view);
        Py_DECREF(buffer);
        return nullptr;
    }
    bool python_error = false, out_of_memory = false;
    PyThreadState* released = nullptr;
    // One readinto() of up to n bytes; -1 with the Python exception kept for later.
    auto read_piece = [&](uint8_t* into, std::size_t n) -> ssize_t {
        PyEval_RestoreThread(released);
        ssize_t got = -1;
        PyObject* target = whole_view;
        Py_INCREF(target);
        if (n < limits.chunk_bytes) {
            Py_DECREF(target);
            target = PySequence_GetSlice(whole_view, 0, static_cast<Py_ssize_t>(n));
        }
        PyObject* r = target != nullptr ? PyObject_CallMethodObjArgs(file, readinto, target, nullptr)
                                        : nullptr;
        Py_XDECREF(target);
        if (r == Py_None) {
            PyErr_SetString(PyExc_BlockingIOError,
                            "file_digest(): readinto() gave None, no bytes without blocking");
        } else if (r != nullptr) {
            const Py_ssize_t v = PyNumber_AsSsize_t(r, PyExc_OverflowError);
            if (!(v == -1 && PyErr_Occurred())) {
                if (v < 0 || static_cast<std::size_t>(v) > n)
                    PyErr_Format(PyExc_ValueError,
                                 "file_digest(): readinto() gave %zd for a buffer of %zu bytes",
                                 v, n);
                else
                    got = v;
            }
        }
        Py_XDECREF(r);
        if (got > 0) std::memcpy(into, PyByteArray_AS_STRING(buffer), static_cast<std::size_t>(got));
        released = PyEval_SaveThread();
        if (got < 0) {
            python_error = true;
            errno = ECANCELED;
        }
        return got;
    };
    vesk_engine::hash_result r;
    std::string trouble;
    released = PyEval_SaveThread();
    try {
        vesk_engine::input_hasher hasher(limits);
        r = hasher.hash_stream(*width->engine, read_piece);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    } catch (const std::exception& e) {
        trouble = e.what();
    }
    PyEval_RestoreThread(released);
    Py_DECREF(readinto);
    Py_DECREF(whole_view);
    Py_DECREF(buffer);
    if (python_error || !engine_went_well(out_of_memory, trouble)) return nullptr;
    if (!r.ok) {
        PyObject* name = name_of(file);
        if (name == nullptr) return nullptr;
        raise_failure(r, name);
        Py_DECREF(name);
        return nullptr;
    }
    return finished_object(width, r.digest.data(), r.bytes);
}

// True where obj's type is exactly the one named in io.
bool is_io_type(PyObject* io, PyObject* obj, const char* type_name) {
    PyObject* type = PyObject_GetAttrString(io, type_name);
    const bool is = type != nullptr && reinterpret_cast<PyObject*>(Py_TYPE(obj)) == type;
    Py_XDECREF(type);
    return is;
}

// A file object of the io module over an operating-system file, read through its
// descriptor with the GIL released from the object's position on; the position moves to
// where the reading ended. A buffered object may have read ahead of its position: its
// descriptor is moved to the position for the reading and put back afterwards, where the
// object believes it is, before the object seeks to the end. 0 where file is not such an
// object (or its descriptor may not be read directly), 1 with the result, -1 on failure.
int digest_of_descriptor(const width_info* width, PyObject* file, PyObject** result) {
    PyObject* io = PyImport_ImportModule("io");
    if (io == nullptr) return -1;
    bool raw = is_io_type(io, file, "FileIO");
    bool buffered = false;
    if (!raw && (is_io_type(io, file, "BufferedReader") || is_io_type(io, file, "BufferedRandom"))) {
        PyObject* under = PyObject_GetAttrString(file, "raw");
        buffered = under != nullptr && is_io_type(io, under, "FileIO");
        Py_XDECREF(under);
        if (PyErr_Occurred()) PyErr_Clear();
    }
    Py_DECREF(io);
    if (!raw && !buffered) return 0;
    if (buffered) {
        PyObject* seekable = call_method(file, "seekable");
        if (seekable == nullptr) return -1;
        const int yes = PyObject_IsTrue(seekable);
        Py_DECREF(seekable);
        if (yes < 0) return -1;
        if (yes == 0) return 0;  // a pipe behind a buffer: its buffered bytes come first
        PyObject* flushed = call_method(file, "flush");
        if (flushed == nullptr) return -1;
        Py_DECREF(flushed);
    }
    const long long fd_value = int_method(file, "fileno");
    if (fd_value < 0) return PyErr_Occurred() ? -1 : 0;
    const int fd = static_cast<int>(fd_value);
    off_t object_believes = -1;
    if (buffered) {
        const long long pos = int_method(file, "tell");
        if (pos < 0) return -1;
        object_believes = ::lseek(fd, 0, SEEK_CUR);
        if (object_believes < 0 || ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
            PyErr_SetFromErrno(PyExc_OSError);
            return -1;
        }
    }
    vesk_engine::hash_result r;
    const bool ran = hash_fd_released(width, fd, false, r);
    const off_t ended = ::lseek(fd, 0, SEEK_CUR);
    if (buffered) ::lseek(fd, object_believes, SEEK_SET);
    if (!ran) return -1;
    if (!r.ok) {
        PyObject* name = name_of(file);
        if (name != nullptr) {
            raise_failure(r, name);
            Py_DECREF(name);
        }
        return -1;
    }
    if (buffered && ended >= 0) {
        PyObject* moved = PyObject_CallMethod(file, "seek", "Li", static_cast<long long>(ended),
                                              SEEK_SET);
        if (moved == nullptr) return -1;
        Py_DECREF(moved);
    }
    *result = finished_object(width, r.digest.data(), r.bytes);
    return *result != nullptr ? 1 : -1;
}

PyObject* digest_of_file_object(const width_info* width, PyObject* file) {
    if (PyObject_HasAttrString(file, "getbuffer")) return digest_of_memory_file(width, file);
    // As hashlib.file_digest decides what is a binary file open for reading.
    bool readable = false;
    if (PyObject_HasAttrString(file, "readinto") && PyObject_HasAttrString(file, "readable")) {
        PyObject* r = call_method(file, "readable");
        if (r == nullptr) return nullptr;
        const int yes = PyObject_IsTrue(r);
        Py_DECREF(r);
        if (yes < 0) return nullptr;
        readable = yes == 1;
    }
    if (!readable) {
        PyErr_Format(PyExc_ValueError, "'%R' is not a file-like object in binary reading mode.",
                     file);
        return nullptr;
    }
    PyObject* result = nullptr;
    const int done = digest_of_descriptor(width, file, &result);
    if (done != 0) return result;
    return digest_of_readable(width, file);
}

PyObject* file_digest(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* width_arg = nullptr;
    const keyword known[] = {{"width", &width_arg}};
    if (nargs != 1) {
        PyErr_Format(PyExc_TypeError, "file_digest() takes exactly 1 positional argument (%zd given)",
                     nargs);
        return nullptr;
    }
    if (!take_keywords("file_digest", args, nargs, kwnames, known)) return nullptr;
    const width_info* width = take_width(width_arg);
    if (width == nullptr) return nullptr;
    PyObject* file = args[0];
    if (PyUnicode_Check(file) || PyBytes_Check(file) ||
        PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(file)), "__fspath__"))
        return digest_of_path(width, file);
    return digest_of_file_object(width, file);
}

// ---------------------------------------------------------------------------------------
// Private knobs for the tests

PyObject* set_read_hook(PyObject*, PyObject* hook) {
    if (hook != Py_None && !PyCallable_Check(hook)) {
        PyErr_SetString(PyExc_TypeError, "the read hook must be callable or None");
        return nullptr;
    }
    PyObject* old = read_hook;
    read_hook = hook == Py_None ? nullptr : hook;
    Py_XINCREF(read_hook);
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

// _set_limits(chunk_bytes, memory_bytes, read_ahead_bytes) -> the previous three.
PyObject* set_limits(PyObject*, PyObject* args) {
    unsigned long long chunk = 0, memory = 0, ahead = 0;
    if (!PyArg_ParseTuple(args, "KKK:_set_limits", &chunk, &memory, &ahead)) return nullptr;
    if (chunk == 0) {
        PyErr_SetString(PyExc_ValueError, "chunk_bytes must be positive");
        return nullptr;
    }
    PyObject* old = Py_BuildValue("KKK", static_cast<unsigned long long>(reader_limits.chunk_bytes),
                                  static_cast<unsigned long long>(reader_limits.memory_bytes),
                                  static_cast<unsigned long long>(reader_limits.read_ahead_bytes));
    if (old == nullptr) return nullptr;
    reader_limits.chunk_bytes = static_cast<std::size_t>(chunk);
    reader_limits.memory_bytes = static_cast<std::size_t>(memory);
    reader_limits.read_ahead_bytes = ahead;
    return old;
}

// ---------------------------------------------------------------------------------------
// The module

#define VESK_CONSTRUCTOR_DOC(fn, bits, other)                                                 \
    fn "(data=b'', /, *, length=None, usedforsecurity=True)\n--\n\n"                          \
       "A vesk-" bits " hash object.\n\n"                                                     \
       "The hash takes the message's length before its first byte. Without length=, data\n"  \
       "is the whole message and the object is finished: digest() is ready at once and an\n" \
       "update() that adds bytes raises ValueError. With length=N, data is the first piece\n" \
       "of a message of N bytes, update() brings the rest, and digest() is taken once all\n" \
       "N have come.\n\n"                                                                    \
       "data is any C-contiguous buffer (bytes, bytearray, memoryview, array.array, mmap,\n" \
       "a NumPy array), taken as its bytes. A negative length raises ValueError, one that\n" \
       "is not an int TypeError, one of 2**61 bytes or more OverflowError.\n"                \
       "usedforsecurity is accepted as hashlib's constructors accept it."

PyMethodDef module_methods[] = {
    {"w64", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(width_constructor<0>)),
     METH_FASTCALL | METH_KEYWORDS, VESK_CONSTRUCTOR_DOC("w64", "512", "w128")},
    {"w128", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(width_constructor<1>)),
     METH_FASTCALL | METH_KEYWORDS, VESK_CONSTRUCTOR_DOC("w128", "1024", "w64")},
    {"new", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(new_hash)),
     METH_FASTCALL | METH_KEYWORDS,
     "new(name, data=b'', *, length=None, usedforsecurity=True)\n--\n\n"
     "A hash object by name: 'vesk-512' as w64(), 'vesk-1024' as w128() (in any case).\n"
     "Raises ValueError for another name."},
    {"hash_bits", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(hash_bits)),
     METH_FASTCALL | METH_KEYWORDS,
     "hash_bits(data, bits, /, *, width=512)\n--\n\n"
     "The digest (bytes) of the message made of the first `bits` bits of data.\n\n"
     "Where bits is not a multiple of 8, the message ends with the top bits % 8 bits of\n"
     "the byte after the whole ones. bits past the data, or a width other than 512 or\n"
     "1024, raises ValueError."},
    {"file_digest", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(file_digest)),
     METH_FASTCALL | METH_KEYWORDS,
     "file_digest(file, /, *, width=512)\n--\n\n"
     "A finished hash object of a file's contents; width=1024 for vesk-1024.\n\n"
     "file is a path (str, bytes, os.PathLike) or a binary file object open for reading,\n"
     "read from its position to its end. A regular file is measured first and read in\n"
     "pieces, never mapped; if it gives fewer or more bytes than its size, FileChangedError\n"
     "is raised and no digest given. A pipe, a FIFO, standard input or a file object\n"
     "without a descriptor (io.BytesIO) is read to its end, in memory up to a bound and\n"
     "past it into an unlinked temporary file under TMPDIR. System errors are raised as\n"
     "Python raises them (FileNotFoundError, IsADirectoryError, PermissionError).\n"
     "A path or a file object of the io module is read and hashed with the GIL released."},
    {"_set_read_hook", set_read_hook, METH_O,
     "_set_read_hook(hook, /)\n--\n\nTests only: call hook() after the first piece read from a "
     "file (None: no hook)."},
    {"_set_limits", set_limits, METH_VARARGS,
     "_set_limits(chunk_bytes, memory_bytes, read_ahead_bytes, /)\n--\n\nTests only: the "
     "reader's chunk size, memory bound and read-ahead threshold; returns the previous three."},
    {nullptr, nullptr, 0, nullptr}};

// "file changed while being read: 'name'", where OSError would write "[Errno None] ...".
PyObject* file_changed_str(PyObject* self) {
    PyObject* what = PyObject_GetAttrString(self, "strerror");
    PyObject* name = what != nullptr ? PyObject_GetAttrString(self, "filename") : nullptr;
    PyObject* s = nullptr;
    if (name != nullptr)
        s = what != Py_None && name != Py_None
                ? PyUnicode_FromFormat("%S: %R", what, name)
                : reinterpret_cast<PyTypeObject*>(PyExc_OSError)->tp_str(self);
    Py_XDECREF(what);
    Py_XDECREF(name);
    return s;
}

PyType_Slot file_changed_slots[] = {
    {Py_tp_str, reinterpret_cast<void*>(file_changed_str)},
    {Py_tp_doc, const_cast<char*>(
                    "A file gave fewer or more bytes than its size while it was read: it changed\n"
                    "underneath, and no digest was given. A subclass of OSError; filename names\n"
                    "the file.")},
    {0, nullptr}};
PyType_Spec file_changed_spec = {"vesk.FileChangedError", 0, 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, file_changed_slots};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "vesk._vesk",
    "The vesk hash: hashlib's interface, the length of a message declared up front, files\n"
    "hashed in bounded memory, on the fastest kernels this processor has.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

bool set_up_width(width_info& w, int bits, const char* constructor, const char* name) {
    w.engine = &vesk_engine::engine_for(bits);
    w.constructor = constructor;
    w.name = PyUnicode_InternFromString(name);
    w.digest_size = PyLong_FromSize_t(w.engine->digest_bytes);
    w.block_size = PyLong_FromSize_t(bits == 512 ? VESK_W64_BLOCK_BYTES : VESK_W128_BLOCK_BYTES);
    return w.name != nullptr && w.digest_size != nullptr && w.block_size != nullptr;
}

}  // namespace

PyMODINIT_FUNC PyInit__vesk() {
    hash_type.tp_name = "vesk.Hash";
    hash_type.tp_basicsize = sizeof(hash_object);
    hash_type.tp_dealloc = hash_dealloc;
    hash_type.tp_repr = hash_repr;
    hash_type.tp_flags = Py_TPFLAGS_DEFAULT;
    hash_type.tp_doc =
        "A vesk hash object, made by w64(), w128(), new() or file_digest(); hashlib's\n"
        "members, and remaining, the bytes of the message still to come.";
    hash_type.tp_methods = hash_methods;
    hash_type.tp_getset = hash_getset;
    if (PyType_Ready(&hash_type) < 0) return nullptr;
    if (!set_up_width(widths[0], 512, "w64", "vesk-512") ||
        !set_up_width(widths[1], 1024, "w128", "vesk-1024"))
        return nullptr;

    PyObject* m = PyModule_Create(&module_def);
    if (m == nullptr) return nullptr;
    file_changed_error = PyType_FromSpecWithBases(&file_changed_spec, PyExc_OSError);
    if (file_changed_error == nullptr) {
        Py_DECREF(m);
        return nullptr;
    }
    Py_INCREF(&hash_type);
    Py_INCREF(file_changed_error);
    if (PyModule_AddObject(m, "Hash", reinterpret_cast<PyObject*>(&hash_type)) < 0 ||
        PyModule_AddObject(m, "FileChangedError", file_changed_error) < 0 ||
        PyModule_AddStringConstant(m, "kernels", vesk_engine::kernel_family()) < 0 ||
        PyModule_AddStringConstant(m, "__version__", VESK_VERSION_TEXT) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
