// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace vesksum_test {

// A fresh folder under /tmp for one test, removed with everything in it.
class scratch_folder {
public:
    scratch_folder() {
        char tmpl[] = "/tmp/vesksum-test-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~scratch_folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vesksum_test
