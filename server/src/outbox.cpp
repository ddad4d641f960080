/*
 * Runs posted jobs one at a time and in order on a single thread, with one mutex guarding the
 * queue and both flags, and one condition variable announcing changes to the worker and to idle
 * waiters alike.
 */
#include "outbox.h"

namespace brivana::server {

Outbox::Outbox()
    : _thread([this] { _run(); })
{}

Outbox::~Outbox()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void Outbox::post(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _changed.notify_all();
}

void Outbox::waitIdle()
{
    std::unique_lock lock(_mutex);
    // A running job has already left the queue, so an empty queue alone does not mean idle.
    _changed.wait(lock, [this] { return _jobs.empty() && !_busy; });
}

void Outbox::_run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty())
            return; // stopping, and nothing left
        auto job = std::move(_jobs.front());
        _jobs.pop_front();
        _busy = true;
        // Unlocked while the job runs, so post() does not block behind it and a job may itself
        // post.
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A failed job loses only itself; the poster already answered.
        }
        lock.lock();
        _busy = false;
        _changed.notify_all();
    }
}

} // namespace brivana::server
