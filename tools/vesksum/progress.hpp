// The --progress status line: bytes done of the total, speed and time left, redrawn at
// most ten times a second on standard error while inputs are read, and erased at the end.
// Where the inputs are not known up front (a walk of folders, names read from a list),
// there is no total: the line shows the files and bytes done and the speed.
// Without a terminal on standard error it draws nothing and starts no thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "console.hpp"

namespace vesksum {

class progress_meter {
public:
    // open_ended: the inputs are found as they are hashed, so no total is shown.
    progress_meter(console& terminal, bool wanted, bool open_ended);
    ~progress_meter();
    progress_meter(const progress_meter&) = delete;
    progress_meter& operator=(const progress_meter&) = delete;

    bool active() const { return active_; }
    // An input of this many bytes is to come; an input of unknown length makes the
    // total unknown.
    void expect(uint64_t bytes) { expected_.fetch_add(bytes, std::memory_order_relaxed); }
    void expect_unknown() { total_known_.store(false, std::memory_order_relaxed); }
    void done(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
    void file_done() { files_.fetch_add(1, std::memory_order_relaxed); }
    // Stops the meter and erases its line.
    void stop();

private:
    void run();
    std::string status_line(double seconds) const;

    console& terminal_;
    const bool active_;
    const bool open_ended_;
    const std::chrono::steady_clock::time_point start_;
    std::atomic<uint64_t> expected_{0}, done_{0}, files_{0};
    std::atomic<bool> total_known_{true};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread ticker_;
};

// "1.5 GiB", "312 MiB", "17 KiB", "999 B".
std::string human_bytes(double bytes);

}  // namespace vesksum
