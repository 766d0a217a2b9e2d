// The walk of a folder tree for -r: every regular file below a folder, in a fixed order.
//
// Each folder's entries come in the byte order of their names, and a subfolder's contents
// come in its place: "a/x" before "a.txt", as "a" is before "a.txt". The order depends on
// nothing but the names, so two walks of the same tree give the same files in the same
// order on any filesystem.
//
// One folder is listed at a time, whole (its entries must be sorted), and its listing is
// dropped once its last entry is done: the walk holds the listings of the folders on its
// current path, never the whole tree, so memory follows the depth of the tree and its
// widest folder, not its number of files. Folders are opened only while they are listed.
//
// What an entry is comes from its listing (or lstat, where the filesystem does not say),
// never from opening it: symbolic links are passed over unless followed, and FIFOs,
// sockets and devices always are, so that nothing can block the walk. A folder that is
// one of those on the current path (the same device and inode), reached again through a
// symbolic link or a bind mount, would make the walk endless: it is an error, and the walk
// goes on beside it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesksum {

// What the walk finds, in its order.
class walk_events {
public:
    virtual ~walk_events() = default;
    // A regular file (with follow_links, or a symbolic link to one) at this path.
    virtual void file(const std::string& path) = 0;
    // Something at this path that could not be listed or followed: the reason.
    virtual void error(const std::string& path, const std::string& message) = 0;
};

class folder_walk {
public:
    explicit folder_walk(bool follow_links) : follow_links_(follow_links) {}

    // Walks the folder root (a symbolic link to one is followed, as on the command line).
    // Paths are root, one '/' and the path below it: "photos" and "photos/" both give
    // "photos/2024/a.jpg".
    void walk(const std::string& root, walk_events& events);

private:
    struct listing {
        struct entry {
            uint32_t at, size;  // the name in names
            unsigned char type; // DT_REG, DT_DIR, ..., DT_UNKNOWN
        };
        std::string names;
        std::vector<entry> entries;  // sorted by name
        std::size_t next = 0;
        std::size_t path_size = 0;   // the folder's path in path_, without a '/' after it
        std::size_t prefix = 0;      // and with it: where its entries' names start
        dev_t dev = 0;
        ino_t ino = 0;
        std::string_view name(const entry& e) const { return {names.data() + e.at, e.size}; }
    };

    // Lists the open folder fd (st its status), whose path is path_, into the next level;
    // closes fd.
    void enter(int fd, const struct stat& st, walk_events& events);
    void descend(walk_events& events);

    const bool follow_links_;
    std::string path_;
    std::vector<listing> levels_;  // kept from walk to walk, for their buffers
    std::size_t depth_ = 0;        // levels_[0 .. depth_) are the folders on the path
};

}  // namespace vesksum
