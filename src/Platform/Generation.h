#pragma once

#include <cstdint>
#include <memory>

// A counter of "which attempt is current" for asynchronous steps that must drop stale
// results (connection and reconnect generations, sign-in attempts, run numbers). A step
// takes a Stamp before it suspends and checks it after every co_await:
//
//   const auto stamp = m_connectGeneration.advance();
//   co_await socket.open(...);
//   if (!stamp.isCurrent())
//       co_return;            // superseded, or the owner is gone: touch nothing
//
// A Stamp holds the counter weakly, so it also tells that its owner was destroyed while
// the step was suspended; it is the check to make before touching `this` again.
class Generation {
public:
    class Stamp {
    public:
        Stamp() = default;
        bool isCurrent() const
        {
            const auto counter = m_counter.lock();
            return counter && *counter == m_value;
        }
        std::uint64_t value() const { return m_value; }

    private:
        friend class Generation;
        Stamp(std::weak_ptr<const std::uint64_t> counter, std::uint64_t value)
            : m_counter(std::move(counter))
            , m_value(value)
        {
        }

        std::weak_ptr<const std::uint64_t> m_counter;
        std::uint64_t m_value = 0;
    };

    Generation() = default;
    // Stamps point at one counter; a copy would be a second owner of it.
    Generation(const Generation &) = delete;
    Generation &operator=(const Generation &) = delete;

    // Starts a new generation, making every earlier Stamp stale.
    Stamp advance()
    {
        ++*m_counter;
        return current();
    }
    // A stamp of the generation in force, without starting a new one.
    Stamp current() const { return Stamp(m_counter, *m_counter); }
    std::uint64_t value() const { return *m_counter; }

private:
    std::shared_ptr<std::uint64_t> m_counter = std::make_shared<std::uint64_t>(0);
};
