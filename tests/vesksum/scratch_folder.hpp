// The scratch folder of a vesksum test.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vesksum_test {

// A fresh folder under /tmp (or another folder) for one test, removed with everything in it.
class scratch_folder {
public:
    explicit scratch_folder(const std::string& under = "/tmp") {
        std::string tmpl = under;
        tmpl.append("/vesksum-test-XXXXXX");
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vesksum_test
