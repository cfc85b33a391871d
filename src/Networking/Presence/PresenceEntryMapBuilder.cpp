/*
 * Fills the presence map in one loop that x86-64 builds with GCC or Clang compile twice, for the
 * baseline and for AVX2, and picks the copy at run time, so both choices give the same map.
 */
#include "Networking/Presence/PresenceEntryMapBuilder.h"

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define WENDELBROOK_MAP_BUILDER_VEX 1
#endif

namespace {

using BuilderUser = PresenceEntryMapBuilder::User;

inline void fill(PresenceEntryMap &map, std::vector<BuilderUser> &users)
{
    // Order decides for a repeated id: records then none leaves the user out, none then records
    // lets them in. The loop moves ids and lists out, so the vector is spent afterwards.
    for (BuilderUser &user : users) {
        if (user.records)
            map.emplace(std::move(user.id), std::move(*user.records));
        else
            map.remove(user.id);
    }
}

void fillBaseline(PresenceEntryMap &map, std::vector<BuilderUser> &users)
{
    fill(map, users);
}

#if defined(WENDELBROOK_MAP_BUILDER_VEX)
// flatten: the map's own code is inlined, and so compiled to the newer encoding too.
__attribute__((target("avx2"), flatten)) void fillVex(PresenceEntryMap &map, std::vector<BuilderUser> &users)
{
    fill(map, users);
    _mm256_zeroupper();
}
#endif

} // namespace

bool PresenceEntryMapBuilder::usesNewerEncoding()
{
#if defined(WENDELBROOK_MAP_BUILDER_VEX)
    // The processor is asked once, at the first call; later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

PresenceEntryMap PresenceEntryMapBuilder::build(std::vector<User> users, Instructions instructions)
{
    PresenceEntryMap map;
    map.reserve(qsizetype(users.size()));
#if defined(WENDELBROOK_MAP_BUILDER_VEX)
    if (instructions == Instructions::Fastest && usesNewerEncoding()) {
        fillVex(map, users);
        return map;
    }
#else
    Q_UNUSED(instructions)
#endif
    fillBaseline(map, users);
    return map;
}
