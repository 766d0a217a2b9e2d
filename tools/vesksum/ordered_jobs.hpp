// Work done by several threads, reported in the order it was handed in.
//
// Each job has two halves: its work, which runs on one of the worker threads, and its
// report, which runs on the thread that adds jobs, once the job's work and every earlier
// job's report are done. Reports thus come out in the order of the arguments and each as
// soon as it can. A job without work (a message about a list line, a list's summary) is
// a report in that order. At most a few jobs per worker wait at a time, so memory does
// not grow with the number of jobs.
//
// With one worker everything runs on the calling thread, one job after another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesksum {

class ordered_jobs {
public:
    // work gets the index of the worker that runs it, 0 .. workers-1.
    using work_fn = std::function<void(unsigned worker)>;
    using report_fn = std::function<void()>;

    // reported runs after each run of reports, before the adding thread waits or goes on:
    // the moment to write out what they gathered.
    ordered_jobs(unsigned workers, report_fn reported);
    ~ordered_jobs();
    ordered_jobs(const ordered_jobs&) = delete;
    ordered_jobs& operator=(const ordered_jobs&) = delete;

    unsigned workers() const { return workers_; }
    void add(work_fn work, report_fn report);
    // Waits for every job and runs the reports still due.
    void finish();

private:
    struct job {
        work_fn work;
        report_fn report;
        bool done = false;
    };
    void run_worker(unsigned worker);
    // Runs the reports of the finished jobs at the front; waits for the front job first
    // while more than `keep` jobs are queued.
    void report_ready(std::unique_lock<std::mutex>& lock, std::size_t keep);

    const unsigned workers_;
    const report_fn reported_;
    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_;
    std::deque<job> jobs_;        // from the oldest job not yet reported
    std::size_t started_ = 0;     // jobs_[0 .. started_) are running or done
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vesksum
