/*
 * Draws the progress line from a background thread that wakes every 100 ms under mutex_, reads the
 * atomic counters that the hashing side bumps with relaxed adds, and has the console redraw. stop
 * sets stopping_ under the lock, wakes and joins the thread, then erases the line; the destructor
 * calls it, so the thread never outlives the meter.
 */
#include "progress.hpp"

#include <cstdio>

namespace vesksum {

std::string human_bytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int unit = 0;
    // Stops at PiB, index 5, so units is never read past its end; 1536 leaves bytes at 1.5 with
    // unit 1.
    while (bytes >= 1024 && unit < 5) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal only below 10 of a unit above bytes: 1536 gives "1.5 KiB", 327680 gives "320
    // KiB", and plain bytes never get a decimal.
    std::snprintf(text, sizeof text, unit > 0 && bytes < 10 ? "%.1f %s" : "%.0f %s", bytes,
                  units[unit]);
    return text;
}

progress_meter::progress_meter(console& terminal, bool wanted, bool open_ended)
    : terminal_(terminal),
      active_(wanted && terminal.stderr_is_terminal()),
      open_ended_(open_ended),
      start_(std::chrono::steady_clock::now()) {
    // When inactive no thread exists, so ticker_ is not joinable and stop returns at once.
    if (active_) ticker_ = std::thread([this] { run(); });
}

progress_meter::~progress_meter() { stop(); }

void progress_meter::stop() {
    if (!ticker_.joinable()) return;
    {
        // Set under the lock so the waiting thread cannot miss it between its check and its sleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    terminal_.erase_status();
}

void progress_meter::run() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    // Returns true only once stopping_ is set; each timeout with it still false draws one frame.
    while (!wake_.wait_for(lock, 100ms, [this] { return stopping_; })) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        terminal_.draw_status(status_line(elapsed.count()));
    }
}

std::string progress_meter::status_line(double seconds) const {
    const double done = static_cast<double>(done_.load(std::memory_order_relaxed));
    const double speed = seconds > 0 ? done / seconds : 0;
    std::string line;
    if (open_ended_) {
        const uint64_t files = files_.load(std::memory_order_relaxed);
        line = std::to_string(files) + (files == 1 ? " file, " : " files, ");
    }
    line += human_bytes(done);
    // An open-ended walk never shows a total, and one input of unknown length hides it for the
    // rest of the run.
    const bool known = !open_ended_ && total_known_.load(std::memory_order_relaxed);
    const double expected = static_cast<double>(expected_.load(std::memory_order_relaxed));
    if (known) line += " of " + human_bytes(expected);
    line += ", " + human_bytes(speed) + "/s";
    if (known && speed > 0 && expected >= done) {
        // Rounds to whole seconds: 30 MiB left at 4 MiB/s is 7.5 s, plus 0.5 gives 8, shown as
        // 0:08.
        const auto left = static_cast<long long>((expected - done) / speed + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, ", %lld:%02lld left", left / 60, left % 60);
        line += text;
    }
    return line;
}

}  // namespace vesksum
