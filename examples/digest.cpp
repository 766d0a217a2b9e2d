// Prints the digest of a file in hexadecimal, or of "abc" when no file is named, in the
// width of the vesk library it is linked to (any of the six).
//
//   digest [FILE]
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "vesk.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cout << vesk::to_hex(vesk::hash("abc")) << '\n';
        return 0;
    }
    const char* name = argv[1];
    try {
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            std::cerr << name << ": cannot open\n";
            return 1;
        }
        // The hash takes the message's length before its first byte. The hasher checks
        // that what is read adds up to it: a file that grew while it was read fails the
        // update, one that shrank fails the finalize.
        vesk::hasher hasher(std::filesystem::file_size(name));
        std::vector<char> piece(64 * 1024);
        while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
               file.gcount() > 0) {
            hasher.update(piece.data(), static_cast<std::size_t>(file.gcount()));
        }
        if (file.bad()) {
            std::cerr << name << ": read error\n";
            return 1;
        }
        std::cout << vesk::to_hex(hasher.finalize()) << "  " << name << '\n';
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
