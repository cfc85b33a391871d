#pragma once

#include "Models/User.h"

#include <QList>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// A list of users that copies in constant time and changes one element at the cost of
// a few hundred pointer copies even in a lobby of ten thousand, so the whole lobby can be
// handed to every observer after every one-person change while earlier copies stay as
// they were.
//
// The users sit in chunks of a few dozen, each shared between the lists that hold it,
// and each user is itself shared. Changing an element copies the chunk table (one
// pointer per chunk) and the one chunk it touches (one pointer per user); every other
// chunk stays shared with earlier copies, which never see the change.
class UserList {
    using Element = std::shared_ptr<const User>;
    using Chunk = std::vector<Element>;
    struct Rep {
        std::vector<std::shared_ptr<Chunk>> chunks; // never an empty chunk; shared ones are read-only
        std::vector<qsizetype> starts;              // index of each chunk's first user
        qsizetype size = 0;
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = User;
        using difference_type = std::ptrdiff_t;
        using pointer = const User *;
        using reference = const User &;

        const_iterator() = default;
        reference operator*() const { return *(*m_rep->chunks[m_chunk])[m_offset]; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (++m_offset == m_rep->chunks[m_chunk]->size()) {
                ++m_chunk;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator &lhs, const const_iterator &rhs)
        {
            return lhs.m_chunk == rhs.m_chunk && lhs.m_offset == rhs.m_offset;
        }

    private:
        friend class UserList;
        const_iterator(const Rep *rep, std::size_t chunk)
            : m_rep(rep)
            , m_chunk(chunk)
        {
        }
        const Rep *m_rep = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_offset = 0;
    };
    using iterator = const_iterator;
    using value_type = User;
    using size_type = qsizetype;

    UserList() = default;
    UserList(const QList<User> &users);
    UserList(std::initializer_list<User> users);
    UserList(std::vector<User> users);
    // Holds the given users as they are, without copying them: an owner that already keeps
    // its users shared (each pointer may keep whatever it points into alive) hands them over
    // at the cost of the pointers alone.
    explicit UserList(std::vector<std::shared_ptr<const User>> users);

    qsizetype size() const noexcept { return m_rep ? m_rep->size : 0; }
    qsizetype count() const noexcept { return size(); }
    bool isEmpty() const noexcept { return size() == 0; }
    bool empty() const noexcept { return isEmpty(); }

    // Index must be in range.
    const User &at(qsizetype index) const;
    const User &operator[](qsizetype index) const { return at(index); }
    const User &first() const { return at(0); }
    const User &last() const { return at(size() - 1); }

    const_iterator begin() const noexcept { return m_rep ? const_iterator(m_rep.get(), 0) : const_iterator(); }
    const_iterator end() const noexcept
    {
        return m_rep ? const_iterator(m_rep.get(), m_rep->chunks.size()) : const_iterator();
    }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // The first user with that id, by walking the list.
    const User *findById(const QString &id) const;

    // For a list partitioned by `isBefore` (true for a prefix, false for the rest): the
    // index of the first element for which it is false. Logarithmic.
    template <typename Predicate>
    qsizetype partitionPoint(Predicate isBefore) const;

    void insert(qsizetype index, User user);
    void insert(qsizetype index, std::shared_ptr<const User> user);
    void removeAt(qsizetype index);
    void replace(qsizetype index, User user);
    void replace(qsizetype index, std::shared_ptr<const User> user);

    QList<User> toList() const;

    friend bool operator==(const UserList &lhs, const UserList &rhs);

    // Chunks split beyond twice this size and merge with a neighbour below a quarter.
    static constexpr std::size_t kChunkSize = 64;

private:
    // The chunk holding `index` and the index inside it; index may equal size() (end).
    std::pair<std::size_t, std::size_t> locate(qsizetype index) const;
    // Copies the table when another list shares it; the chunks stay shared.
    Rep &detachTable();
    // Copies the chunk when another table holds it too; returns the writable chunk.
    Chunk &detachChunk(Rep &rep, std::size_t chunk);
    void splitIfLarge(Rep &rep, std::size_t chunk);
    void mergeIfSmall(Rep &rep, std::size_t chunk);
    static void renumberFrom(Rep &rep, std::size_t chunk);
    void build(std::vector<Element> users);

    std::shared_ptr<Rep> m_rep; // null while empty
};

template <typename Predicate>
qsizetype UserList::partitionPoint(Predicate isBefore) const
{
    if (!m_rep)
        return 0;
    const auto &chunks = m_rep->chunks;
    // The first chunk whose first user is not before: the point lies in the chunk ahead of it.
    std::size_t low = 0, high = chunks.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (isBefore(*chunks[mid]->front()))
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return 0;
    const Chunk &chunk = *chunks[low - 1];
    const auto inChunk =
        std::partition_point(chunk.begin(), chunk.end(), [&isBefore](const Element &user) { return isBefore(*user); });
    return m_rep->starts[low - 1] + qsizetype(inChunk - chunk.begin());
}
