#pragma once

// One asynchronous attempt at a time (a silent re-sign-in): a caller that asks while one is in
// flight waits for that one instead of starting another, and every waiter gets its result.
// Once it has ended, the next caller starts a new attempt.

#include <QCoro/QCoroTask>

#include <memory>

namespace brivana {

template <typename T> class SharedAttempt {
public:
    // Waits for the attempt in flight, or for a new one made by `start()` (a callable returning
    // QCoro::Task<T>) when there is none.
    template <typename Start> QCoro::Task<T> join(Start start)
    {
        if (!_pending) {
            const quint64 attempt = ++_attempt;
            _pending = std::make_shared<QCoro::Task<T>>(_run(start(), attempt));
            // An attempt that ended before it was stored must not be handed out again.
            if (_pending->isReady()) {
                auto done = std::move(_pending);
                co_return co_await *done;
            }
        }
        auto pending = _pending; // keeps the attempt alive while this caller waits
        co_return co_await *pending;
    }

private:
    QCoro::Task<T> _run(QCoro::Task<T> work, quint64 attempt)
    {
        T result = co_await work;
        if (_attempt == attempt)
            _pending.reset();
        co_return result;
    }

    std::shared_ptr<QCoro::Task<T>> _pending;
    quint64 _attempt = 0;
};

} // namespace brivana
