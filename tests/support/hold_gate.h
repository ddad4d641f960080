#pragma once

// Holds replies on a server thread until the test releases them: holdNext() arms the gate for
// one more reply, pass() (on the serving thread) waits there while one is armed.

#include <QTest>

#include <condition_variable>
#include <mutex>

namespace brivana::test {

class HoldGate {
public:
    ~HoldGate() { stop(); }

    // The next reply that passes waits for release().
    void holdNext()
    {
        std::lock_guard lock(_m);
        ++_hold;
    }
    // Called where the reply is about to be sent.
    void pass()
    {
        std::unique_lock lock(_m);
        if (_hold == 0)
            return;
        --_hold;
        ++_held;
        _cv.wait(lock, [this] { return _release > 0 || _stopped; });
        if (_release > 0)
            --_release;
        --_held;
    }
    // How many replies wait now.
    int held()
    {
        std::lock_guard lock(_m);
        return _held;
    }
    void release()
    {
        {
            std::lock_guard lock(_m);
            ++_release;
        }
        _cv.notify_all();
    }
    // Sends every held reply and forgets holds not used yet, so nothing carries over.
    bool releaseAll()
    {
        {
            std::lock_guard lock(_m);
            _release += _held;
        }
        _cv.notify_all();
        const bool done = QTest::qWaitFor([this] { return held() == 0; }, 5000);
        std::lock_guard lock(_m);
        _release = 0;
        _hold = 0;
        return done;
    }
    // Lets every reply through from now on; called before the server stops.
    void stop()
    {
        {
            std::lock_guard lock(_m);
            _stopped = true;
        }
        _cv.notify_all();
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    int _hold = 0;
    int _held = 0;
    int _release = 0;
    bool _stopped = false;
};

} // namespace brivana::test
