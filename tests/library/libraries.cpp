/*
 * Builds the table of built libraries from the build's LIBRARY_TABLE once, and opens each library
 * with dlopen, binding its functions by name into a library record. Opened records are cached by
 * library name for the whole run, so every test shares one handle and one set of pointers per
 * library. portable() picks the baseline-only library of a width as the reference.
 */
#include "libraries.hpp"

#include "kernel_harness.hpp"
#include "library_table.hpp"

#include <dlfcn.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace vesk_test {

namespace {

// Splits on any run of whitespace: "Morvane  vesk_hash\n" gives two words, and an empty string
// gives none.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

std::vector<library_info> make_table() {
    std::vector<library_info> t;
    for (const auto& row : LIBRARY_TABLE) {
        library_info info{row.name, row.path, row.width, row.prefix, false,
                          static_cast<isa>(row.entry_isa), static_cast<isa>(row.highest_isa),
                          words(row.exports)};
        // has_i2 is true only when one export word is exactly "vesk_hash_i2".
        for (const auto& e : info.exports) info.has_i2 |= e == "vesk_hash_i2";
        t.push_back(std::move(info));
    }
    return t;
}

}  // namespace

namespace {

template <class F>
F bind_symbol(void* handle, const library_info& info, const std::string& name) {
    void* sym = dlsym(handle, name.c_str());
    if (sym == nullptr) throw std::runtime_error(info.name + " does not export " + name);
    return reinterpret_cast<F>(sym);
}

}  // namespace

const std::vector<library_info>& built_libraries() {
    static const std::vector<library_info> table = make_table();
    return table;
}

const library& open_library(const library_info& info) {
    // The first call for a name opens and binds the library; later calls return that record.
    // Handles are never closed, so bound pointers stay valid.
    static std::map<std::string, library> opened;
    auto it = opened.find(info.name);
    if (it != opened.end()) return it->second;
    // RTLD_NOW makes an unresolved dependency fail here, and RTLD_LOCAL keeps this library's
    // symbols out of other libraries' lookups.
    void* handle = dlopen(info.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    library lib;
    // Stores a pointer, so the info passed in must outlive the cached record.
    lib.info = &info;
    lib.morvane = bind_symbol<morvane_fn>(handle, info, "Morvane");
    // With prefix "vesk_" this binds "vesk_hash_init"; with "" it binds "hash_init".
    lib.init = bind_symbol<init_fn>(handle, info, info.prefix + "hash_init");
    lib.absorb = bind_symbol<absorb_fn>(handle, info, info.prefix + "hash_absorb");
    lib.final = bind_symbol<final_fn>(handle, info, info.prefix + "hash_final");
    lib.hash = bind_symbol<hash_fn>(handle, info, info.prefix + "hash");
    if (info.has_i2) lib.hash_i2 = bind_symbol<hash_fn>(handle, info, "vesk_hash_i2");
    return opened.emplace(info.name, lib).first->second;
}

const library& portable(int width) {
    for (const auto& info : built_libraries())
        if (info.width == width && info.highest_isa == isa::baseline) return open_library(info);
    throw std::runtime_error("no portable library of this width was built");
}

std::vector<std::pair<const char*, hash_fn>> library::oneshots() const {
    std::vector<std::pair<const char*, hash_fn>> v{{"hash", hash}};
    if (hash_i2 != nullptr) v.emplace_back("hash_i2", hash_i2);
    return v;
}

std::vector<uint8_t> library::digest(const std::vector<uint8_t>& msg) const {
    // The buffer holds rate() bytes: 64 for width 64, otherwise 128.
    std::vector<uint8_t> d(rate());
    hash(msg.data(), msg.size(), d.data());
    return d;
}

// A library runs where its exported functions do: the multi-path libraries choose their
// AVX-512 kernels at run time and need AVX2 for everything else.
bool processor_runs(const library_info& info) {
    return info.entry_isa == isa::baseline || cpu_runs_avx2();
}

std::string library_test_name(const testing::TestParamInfo<library_info>& p) {
    return p.param.name;
}

}  // namespace vesk_test
