#pragma once

#include "Networking/Presence/PresenceEntry.h"

#include <optional>
#include <vector>

// Makes the map of a presence picture from its users as read, in order: a user with
// records enters (a repeated id takes the later records), one without leaves.
//
// All the map's hashing is done here, in one pass, for speed alone. Qt's string hash
// runs in wide vector instructions on recent x86 processors and returns without
// clearing the vector registers' upper halves; the older-encoded instructions that
// ordinary code is compiled to then run several times slower until they are cleared.
// On processors with AVX2 the pass is compiled, with everything it calls inline, to the
// newer encoding, and clears the upper halves when it ends. A ten-thousand-person
// lobby's map is filled three times faster so.
class PresenceEntryMapBuilder {
public:
    PresenceEntryMapBuilder() = delete;

    struct User {
        QString id;
        // None: the user is left out (and an earlier entry of the same id removed).
        std::optional<QList<PresenceEntry>> records;
    };

    enum class Instructions {
        // The newer encoding where the processor has it.
        Fastest,
        // What every x86-64 processor runs, for comparison in tests.
        Baseline,
    };

    static PresenceEntryMap build(std::vector<User> users, Instructions instructions = Instructions::Fastest);
    // Whether Fastest uses the newer encoding on this processor.
    static bool usesNewerEncoding();
};
