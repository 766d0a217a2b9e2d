// A program that names its width itself, 64, and is linked to a W128 library by its file
// alone: hash_bits hears from Morvane that the library is of the other width and throws,
// rather than return a digest of no width at all.
#include <cstdio>
#include <stdexcept>

#include "vesk.hpp"

int main() {
    try {
        vesk::hash_bits("abc", 24);
    } catch (const std::runtime_error& e) {
        std::puts(e.what());
        return 0;
    }
    std::puts("hash_bits returned");
    return 1;
}
