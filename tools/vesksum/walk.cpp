/*
 * Walks a folder tree depth-first without recursion: levels_ holds one sorted listing per folder
 * on the current path, and path_ the path in hand, cut back to a listing's prefix before each of
 * its names is appended. walk opens the root and enters it, then keeps taking the next entry of
 * the deepest listing; regular files go to events.file and folders to descend, which checks for a
 * loop against every folder on the path before enter lists them. enter reads a whole folder, sorts
 * it and pushes it as a level, which is popped once its entries are used up.
 */
#include "walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lines.hpp"

namespace vesksum {

void folder_walk::walk(const std::string& root, walk_events& events) {
    // Trailing slashes are trimmed but a lone "/" is kept, so "photos//" and "photos" give the
    // same paths.
    std::size_t size = root.size();
    while (size > 1 && root[size - 1] == '/') --size;
    path_.assign(root, 0, size);
    // levels_ may hold listings from an earlier walk; resetting depth_ reuses their buffers.
    depth_ = 0;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        events.error(root, std::strerror(errno));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        events.error(root, std::strerror(errno));
        ::close(fd);
        return;
    }
    enter(fd, st, events);
    while (depth_ > 0) {
        // Taken again on each pass, since descend may grow levels_ and move its elements.
        listing& folder = levels_[depth_ - 1];
        if (folder.next == folder.entries.size()) {
            --depth_;
            continue;
        }
        const listing::entry e = folder.entries[folder.next++];
        // Drops the previous entry's name, and any deeper path left by a finished subfolder.
        path_.resize(folder.prefix);
        path_.append(folder.name(e));
        unsigned char type = e.type;
        // The listed type is used unless the filesystem gave none or a link must be followed;
        // fstatat on the full path then decides.
        if (type == DT_UNKNOWN || (type == DT_LNK && follow_links_)) {
            struct stat entry_st;
            if (::fstatat(AT_FDCWD, path_.c_str(), &entry_st,
                          follow_links_ ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
                events.error(path_, std::strerror(errno));  // gone, or a link to nothing
                continue;
            }
            type = static_cast<unsigned char>(IFTODT(entry_st.st_mode));
        }
        // Anything else, links not followed, FIFOs, sockets and devices, is passed over without an
        // event.
        if (type == DT_REG)
            events.file(path_);
        else if (type == DT_DIR)
            descend(events);
    }
}

void folder_walk::descend(walk_events& events) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY |
                                             (follow_links_ ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        // A folder that became a symbolic link since it was listed is passed over as one.
        if (!(errno == ELOOP && !follow_links_)) events.error(path_, std::strerror(errno));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        events.error(path_, std::strerror(errno));
        ::close(fd);
        return;
    }
    // Matching device and inode against every folder on the path catches one that is its own
    // ancestor, such as a followed link a/b to a.
    for (std::size_t level = 0; level < depth_; ++level) {
        const listing& up = levels_[level];
        if (up.dev == st.st_dev && up.ino == st.st_ino) {
            events.error(path_, "file system loop detected: the same folder as '" +
                                    write_name(path_.substr(0, up.path_size)).text + "'");
            ::close(fd);
            return;
        }
    }
    enter(fd, st, events);
}

void folder_walk::enter(int fd, const struct stat& st, walk_events& events) {
    DIR* const dir = ::fdopendir(fd);
    if (dir == nullptr) {
        events.error(path_, std::strerror(errno));
        ::close(fd);
        return;
    }
    // A level is appended only when the walk goes deeper than before; otherwise the old one is
    // cleared and its storage reused.
    if (levels_.size() == depth_) levels_.emplace_back();
    listing& folder = levels_[depth_];
    folder.names.clear();
    folder.entries.clear();
    folder.next = 0;
    folder.path_size = path_.size();
    // Counts the '/' before each name, except under "/", which already ends in one: "/" gives 1,
    // "a" gives 2.
    folder.prefix = path_ == "/" ? 1 : path_.size() + 1;
    folder.dev = st.st_dev;
    folder.ino = st.st_ino;
    for (;;) {
        // Cleared so that readdir's null at the end of the folder can be told apart from a
        // failure.
        errno = 0;
        const dirent* const d = ::readdir(dir);
        if (d == nullptr) {
            // What was listed before a failure is still walked.
            if (errno != 0) events.error(path_, std::strerror(errno));
            break;
        }
        const char* const name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const std::size_t size = std::strlen(name);
        // Names are packed into one string per folder, each entry holding its offset and length.
        folder.entries.push_back({static_cast<uint32_t>(folder.names.size()),
                                  static_cast<uint32_t>(size), d->d_type});
        folder.names.append(name, size);
    }
    ::closedir(dir);
    // string_view compares as memcmp does: the bytes as unsigned values, whatever the locale.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [&folder](const listing::entry& a, const listing::entry& b) {
                  return folder.name(a) < folder.name(b);
              });
    if (path_.size() < folder.prefix) path_.push_back('/');  // before every entry's name
    // The new level becomes the deepest, so walk's loop takes its entries next.
    ++depth_;
}

}  // namespace vesksum
