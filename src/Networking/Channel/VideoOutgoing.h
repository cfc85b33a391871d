#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/VideoSignalBody.h"

#include <QString>

#include <variant>

// A message the video session pushes on the lobby: its own camera state, or a signal to one
// member.
struct VideoOutgoing {
    struct Signal {
        // The receiving member's id.
        QString to;
        VideoSignalBody body;
    };
    struct State {
        bool on = false;
        bool isPublic = false;
    };

    std::variant<Signal, State> value;

    static VideoOutgoing signal(QString to, VideoSignalBody body) { return {Signal{std::move(to), std::move(body)}}; }
    static VideoOutgoing state(bool on, bool isPublic) { return {State{on, isPublic}}; }

    // "video_signal" or "video_state".
    QString event() const;
    // {"to", "kind", "data"} for a signal, {"on", "public"} for a state. "to" goes out as an
    // integer when the id reads whole as a signed 64-bit decimal (leading zeros dropped),
    // otherwise as the text itself.
    AnyCodable::Object payload() const;
};
