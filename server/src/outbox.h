#pragma once

// Work done after the reply, on a thread of its own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivana::server {

// Work a reply must not wait for (what stands in for sending mail), done in order on a thread
// of its own, so that the reply takes the same time whatever the work finds.
class Outbox {
public:
    Outbox();
    ~Outbox(); // finishes what was posted
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    void post(std::function<void()> job);
    // Returns once everything posted so far is done.
    void waitIdle();

private:
    void _run();

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::function<void()>> _jobs;
    bool _busy = false;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace brivana::server
