#include "ordered_jobs.hpp"

#include <utility>

namespace vesksum {

ordered_jobs::ordered_jobs(unsigned workers, report_fn reported)
    : workers_(workers < 1 ? 1 : workers), reported_(std::move(reported)) {
    if (workers_ == 1) return;
    threads_.reserve(workers_);
    for (unsigned w = 0; w < workers_; ++w) threads_.emplace_back([this, w] { run_worker(w); });
}

ordered_jobs::~ordered_jobs() {
    finish();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void ordered_jobs::add(work_fn work, report_fn report) {
    if (workers_ == 1) {
        if (work) work(0);
        if (report) report();
        if (reported_) reported_();
        return;
    }
    std::unique_lock lock(mutex_);
    job& j = jobs_.emplace_back();
    j.work = std::move(work);
    j.report = std::move(report);
    if (!j.work) {
        // Nothing to run: as good as done, but it must not be taken by a worker.
        j.done = true;
    }
    work_ready_.notify_one();
    report_ready(lock, 4 * static_cast<std::size_t>(workers_));
}

void ordered_jobs::finish() {
    if (workers_ == 1) return;
    std::unique_lock lock(mutex_);
    report_ready(lock, 0);
}

void ordered_jobs::report_ready(std::unique_lock<std::mutex>& lock, std::size_t keep) {
    for (;;) {
        bool any = false;
        while (!jobs_.empty() && jobs_.front().done) {
            report_fn report = std::move(jobs_.front().report);
            jobs_.pop_front();
            if (started_ > 0) --started_;  // a job without work may not have been passed yet
            lock.unlock();
            if (report) report();
            any = true;
            lock.lock();
        }
        if (any && reported_) {
            lock.unlock();
            reported_();
            lock.lock();
        }
        if (jobs_.size() <= keep) return;
        job_done_.wait(lock, [this] { return jobs_.front().done; });
    }
}

void ordered_jobs::run_worker(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Jobs without work are done on arrival: skip them.
        while (started_ < jobs_.size() && jobs_[started_].done) ++started_;
        if (started_ < jobs_.size()) {
            job& j = jobs_[started_++];
            lock.unlock();
            j.work(worker);
            lock.lock();
            j.done = true;
            // Reports wait for the front job only: a job finished behind it wakes no one.
            // (A deque's elements stay in place while others come and go at its ends.)
            if (&j == &jobs_.front()) job_done_.notify_all();
            continue;
        }
        if (stopping_) return;
        work_ready_.wait(lock);
    }
}

}  // namespace vesksum
