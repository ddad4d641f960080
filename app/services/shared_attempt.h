#pragma once

// One asynchronous attempt at a time (a silent re-sign-in): a caller that asks while one is in
// flight waits for that one instead of starting another, and every waiter gets its result.
// Once it has ended, the next caller starts a new attempt.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brivana {

template <typename T> class SharedAttempt {
public:
    // Waits for the attempt in flight, or for a new one made by `start()` (a callable returning
    // QCoro::Task<T>) when there is none.
    template <typename Start> QCoro::Task<T> join(Start start)
    {
        std::shared_ptr<State> state = _pending; // keeps the attempt alive while this caller waits
        if (!state) {
            state = std::make_shared<State>();
            _pending = state;
            state->task = _run(start(), ++_attempt, state.get());
        }
        co_await state->task;
        // A copy for each waiter, made here: QCoro moves from a non-const lvalue given to
        // co_return.
        T result = *state->result;
        co_return result;
    }

private:
    struct State {
        QCoro::Task<void> task;
        std::optional<T> result;
    };

    QCoro::Task<void> _run(QCoro::Task<T> work, quint64 attempt, State *state)
    {
        state->result = co_await work;
        // An attempt that has ended is never handed out again.
        if (_attempt == attempt)
            _pending.reset();
    }

    std::shared_ptr<State> _pending;
    quint64 _attempt = 0;
};

// Work begun once (the start-up read of the saved credentials) that others may have to wait
// for: `wait()` ends with it while it runs, and at once when there is none. The work may
// outlive its owner; it then just ends.
class PendingWork {
public:
    // `work` has already begun, as every task does; the task returned ends with it.
    QCoro::Task<void> start(QCoro::Task<void> work)
    {
        auto state = std::make_shared<QCoro::Task<void>>(std::move(work));
        *_slot = state;
        const std::weak_ptr<Slot> slot = _slot;
        co_await *state;
        if (const std::shared_ptr<Slot> s = slot.lock(); s && *s == state)
            s->reset();
    }

    QCoro::Task<void> wait()
    {
        if (std::shared_ptr<QCoro::Task<void>> state = *_slot)
            co_await *state;
    }

private:
    using Slot = std::shared_ptr<QCoro::Task<void>>;
    std::shared_ptr<Slot> _slot = std::make_shared<Slot>();
};

} // namespace brivana
