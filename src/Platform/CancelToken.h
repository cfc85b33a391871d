#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// Shared cancellation state. Copies are handles to the same state: the owner of an
// operation keeps one to cancel, the operation keeps one to look at. Main thread only.
//
//   CancelToken cancel;                  // fresh, not cancelled
//   spawn("retry", retryLoop(cancel));   // the loop sleeps with sleepFor(d, cancel)
//   cancel.cancel();                     // the sleep ends with CancelledError
class CancelToken {
    struct State;

public:
    // Keeps an onCancel() callback registered; destroying or reset()ting it removes the
    // callback if it has not run yet. Move-only.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();

        void reset();

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<State> state, std::uint64_t id);

        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    CancelToken();

    // Marks the token cancelled and runs each registered callback once, in registration
    // order, synchronously. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` when the token is cancelled; at once if it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<State> m_state;
};
