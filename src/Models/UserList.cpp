/*
 * Stores an ordered sequence of users as a table of shared chunks and edits it copy on write. The
 * constructors end in `build`, which cuts the input into chunks. An edit of a non-empty list first
 * locates its position, then detaches the table, then the one chunk, and only then writes, so
 * other lists keep what they had. Insertion and removal afterwards rebalance the chunks and
 * renumber the start indexes that `locate` searches.
 */
#include "Models/UserList.h"

#include <algorithm>
#include <iterator>

UserList::UserList(const QList<User> &users)
    : UserList(std::vector<User>(users.begin(), users.end()))
{
}

UserList::UserList(std::initializer_list<User> users)
    : UserList(std::vector<User>(users))
{
}

UserList::UserList(std::vector<User> users)
{
    std::vector<Element> shared;
    shared.reserve(users.size());
    for (User &user : users)
        shared.push_back(std::make_shared<const User>(std::move(user)));
    build(std::move(shared));
}

UserList::UserList(std::vector<std::shared_ptr<const User>> users)
{
    build(std::move(users));
}

void UserList::build(std::vector<Element> users)
{
    // An empty list keeps a null table, so `m_rep` being set implies at least one chunk. 150 users
    // give chunks of 64, 64 and 22 with starts 0, 64 and 128.
    if (users.empty())
        return;
    auto rep = std::make_shared<Rep>();
    rep->size = qsizetype(users.size());
    for (std::size_t start = 0; start < users.size(); start += kChunkSize) {
        const std::size_t end = std::min(users.size(), start + kChunkSize);
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(2 * kChunkSize);
        for (std::size_t i = start; i < end; ++i)
            chunk->push_back(std::move(users[i]));
        rep->starts.push_back(qsizetype(start));
        rep->chunks.push_back(std::move(chunk));
    }
    m_rep = std::move(rep);
}

// Takes the chunk before the first start greater than `index`. With starts 0, 64 and 128, index 70
// stops at 128, which gives chunk 1, offset 6. Needs a table; as the first start is 0, the
// subtraction cannot underflow for a valid index.
std::pair<std::size_t, std::size_t> UserList::locate(qsizetype index) const
{
    const auto &starts = m_rep->starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), index);
    const std::size_t chunk = std::size_t(after - starts.begin()) - 1;
    return {chunk, std::size_t(index - starts[chunk])};
}

const User &UserList::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < size());
    const auto [chunk, offset] = locate(index);
    return *(*m_rep->chunks[chunk])[offset];
}

// The pointer borrows from the list: it stays valid only while some owner still holds that user.
const User *UserList::findById(const QString &id) const
{
    for (const User &user : *this) {
        if (user.id == id)
            return &user;
    }
    return nullptr;
}

// Must run before `detachChunk`: copying the table raises the use count of every chunk, which is
// how `detachChunk` learns that another list still reads it.
UserList::Rep &UserList::detachTable()
{
    if (!m_rep)
        m_rep = std::make_shared<Rep>();
    else if (m_rep.use_count() > 1)
        m_rep = std::make_shared<Rep>(*m_rep);
    return *m_rep;
}

UserList::Chunk &UserList::detachChunk(Rep &rep, std::size_t chunk)
{
    std::shared_ptr<Chunk> &slot = rep.chunks[chunk];
    if (slot.use_count() > 1) {
        auto copy = std::make_shared<Chunk>();
        // Room for the insertion that takes a full chunk from 128 to 129 users before it is split.
        copy->reserve(2 * kChunkSize + 1);
        copy->insert(copy->end(), slot->begin(), slot->end());
        slot = std::move(copy);
    }
    return *slot;
}

// Trusts the start of the chunk before `chunk` and recomputes all later ones from the chunk sizes.
void UserList::renumberFrom(Rep &rep, std::size_t chunk)
{
    qsizetype start = chunk == 0 ? 0 : rep.starts[chunk - 1] + qsizetype(rep.chunks[chunk - 1]->size());
    for (std::size_t i = chunk; i < rep.chunks.size(); ++i) {
        rep.starts[i] = start;
        start += qsizetype(rep.chunks[i]->size());
    }
}

// Writes to the chunk in place, so it must already be detached. A chunk of 129 keeps 64 users and
// passes 65 to a new one behind it.
void UserList::splitIfLarge(Rep &rep, std::size_t chunk)
{
    Chunk &full = *rep.chunks[chunk];
    if (full.size() <= 2 * kChunkSize)
        return;
    const auto middle = full.begin() + std::ptrdiff_t(full.size() / 2);
    auto back = std::make_shared<Chunk>();
    back->reserve(2 * kChunkSize + 1);
    back->insert(back->end(), std::make_move_iterator(middle), std::make_move_iterator(full.end()));
    full.erase(middle, full.end());
    rep.chunks.insert(rep.chunks.begin() + std::ptrdiff_t(chunk) + 1, std::move(back));
    // A placeholder that keeps both vectors the same length until `renumberFrom` fills it in.
    rep.starts.insert(rep.starts.begin() + std::ptrdiff_t(chunk) + 1, 0);
}

void UserList::mergeIfSmall(Rep &rep, std::size_t chunk)
{
    // An empty chunk must go, since iteration reads the first user of a chunk without checking.
    if (rep.chunks[chunk]->empty()) {
        rep.chunks.erase(rep.chunks.begin() + std::ptrdiff_t(chunk));
        rep.starts.erase(rep.starts.begin() + std::ptrdiff_t(chunk));
        return;
    }
    if (rep.chunks[chunk]->size() >= kChunkSize / 4 || rep.chunks.size() < 2)
        return;
    // Fold the small chunk into a neighbour that has room, so removals never leave a
    // long table of tiny chunks behind.
    const std::size_t left = chunk > 0 ? chunk - 1 : chunk;
    const std::size_t right = left + 1;
    // 10 users beside 118 merge into 128; beside 119 they stay apart.
    if (rep.chunks[left]->size() + rep.chunks[right]->size() > 2 * kChunkSize)
        return;
    Chunk &into = detachChunk(rep, left);
    // This chunk may still be shared with another list, so its pointers are copied, not moved out.
    const Chunk &from = *rep.chunks[right];
    into.insert(into.end(), from.begin(), from.end());
    rep.chunks.erase(rep.chunks.begin() + std::ptrdiff_t(right));
    rep.starts.erase(rep.starts.begin() + std::ptrdiff_t(right));
}

void UserList::insert(qsizetype index, User user)
{
    insert(index, std::make_shared<const User>(std::move(user)));
}

void UserList::insert(qsizetype index, std::shared_ptr<const User> user)
{
    Q_ASSERT(index >= 0 && index <= size() && user);
    if (!m_rep) {
        build({std::move(user)});
        return;
    }
    // At the end, the last chunk takes it.
    auto [chunk, offset] =
        index == size() ? std::pair(m_rep->chunks.size() - 1, m_rep->chunks.back()->size()) : locate(index);
    // The position found above stays valid, because detaching copies the layout unchanged.
    Rep &rep = detachTable();
    Chunk &target = detachChunk(rep, chunk);
    target.insert(target.begin() + std::ptrdiff_t(offset), std::move(user));
    ++rep.size;
    splitIfLarge(rep, chunk);
    renumberFrom(rep, chunk);
}

void UserList::removeAt(qsizetype index)
{
    Q_ASSERT(index >= 0 && index < size());
    const auto [chunk, offset] = locate(index);
    Rep &rep = detachTable();
    Chunk &target = detachChunk(rep, chunk);
    target.erase(target.begin() + std::ptrdiff_t(offset));
    --rep.size;
    // Back to the null table, the one form of an empty list.
    if (rep.size == 0) {
        m_rep.reset();
        return;
    }
    mergeIfSmall(rep, chunk);
    renumberFrom(rep, chunk > 0 ? chunk - 1 : 0);
}

void UserList::replace(qsizetype index, User user)
{
    replace(index, std::make_shared<const User>(std::move(user)));
}

// Neither sizes nor starts change, so nothing is rebalanced or renumbered.
void UserList::replace(qsizetype index, std::shared_ptr<const User> user)
{
    Q_ASSERT(index >= 0 && index < size() && user);
    const auto [chunk, offset] = locate(index);
    Rep &rep = detachTable();
    detachChunk(rep, chunk)[offset] = std::move(user);
}

QList<User> UserList::toList() const
{
    QList<User> list;
    list.reserve(size());
    for (const User &user : *this)
        list.append(user);
    return list;
}

bool operator==(const UserList &lhs, const UserList &rhs)
{
    if (lhs.m_rep == rhs.m_rep)
        return true;
    // `std::equal` below gets no end for `rhs` and would run past a shorter list.
    if (lhs.size() != rhs.size())
        return false;
    // Users shared between the two lists are equal without a look inside.
    return std::equal(lhs.begin(), lhs.end(), rhs.begin(),
                      [](const User &a, const User &b) { return &a == &b || a == b; });
}
