#include "libraries.hpp"

#include <dlfcn.h>

#include <map>
#include <stdexcept>

namespace vesk_test {

namespace {

const std::vector<std::string> kStreamExports = {"Morvane", "vesk_hash", "vesk_hash_absorb",
                                                 "vesk_hash_final", "vesk_hash_init"};
const std::vector<std::string> kAvx2Exports = {"Morvane", "hash", "hash_absorb", "hash_final",
                                               "hash_init"};
const std::vector<std::string> kMultiPathExports = {"Morvane",         "vesk_hash",
                                                    "vesk_hash_absorb", "vesk_hash_final",
                                                    "vesk_hash_i2",     "vesk_hash_init"};

std::vector<library_info> make_table() {
    std::vector<library_info> t;
    auto add = [&](const char* name, const char* path, int width, const char* prefix, bool i2,
                   isa highest, const std::vector<std::string>& exports) {
        t.push_back({name, path, width, prefix, i2, highest, exports});
    };
    (void)add;
#ifdef VESK_PATH_VESK_W64_PORTABLE
    add("vesk_w64_portable", VESK_PATH_VESK_W64_PORTABLE, 64, "vesk_", false, isa::baseline,
        kStreamExports);
#endif
#ifdef VESK_PATH_VESK_W128_PORTABLE
    add("vesk_w128_portable", VESK_PATH_VESK_W128_PORTABLE, 128, "vesk_", false, isa::baseline,
        kStreamExports);
#endif
#ifdef VESK_PATH_VESK_W64_AVX2
    add("vesk_w64_avx2", VESK_PATH_VESK_W64_AVX2, 64, "", false, isa::avx2, kAvx2Exports);
#endif
#ifdef VESK_PATH_VESK_W128_AVX2
    add("vesk_w128_avx2", VESK_PATH_VESK_W128_AVX2, 128, "", false, isa::avx2, kAvx2Exports);
#endif
#ifdef VESK_PATH_VESK_W64
    add("vesk_w64", VESK_PATH_VESK_W64, 64, "vesk_", true, isa::avx512, kMultiPathExports);
#endif
#ifdef VESK_PATH_VESK_W128
    add("vesk_w128", VESK_PATH_VESK_W128, 128, "vesk_", true, isa::avx512, kMultiPathExports);
#endif
    (void)kAvx2Exports;
    (void)kMultiPathExports;
    return t;
}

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
    static std::map<std::string, library> opened;
    auto it = opened.find(info.name);
    if (it != opened.end()) return it->second;
    void* handle = dlopen(info.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    library lib;
    lib.info = &info;
    lib.morvane = bind_symbol<morvane_fn>(handle, info, "Morvane");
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
    std::vector<uint8_t> d(rate());
    hash(msg.data(), msg.size(), d.data());
    return d;
}

bool processor_runs(const library_info& info) {
    switch (info.highest_isa) {
        case isa::baseline:
            return true;
        case isa::avx2:
            return __builtin_cpu_supports("avx2");
        case isa::avx512:  // the multi-path libraries choose at run time; AVX2 is the floor
            return __builtin_cpu_supports("avx2");
    }
    return false;
}

std::string library_test_name(const testing::TestParamInfo<library_info>& p) {
    return p.param.name;
}

}  // namespace vesk_test
