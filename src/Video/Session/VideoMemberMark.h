#pragma once

// What the session roster shows of a member's video: whether it reaches the user, and
// whether the member said they are in a public space. A member with neither has no mark.
struct VideoMemberMark {
    bool isReceiving = false;
    bool isPublic = false;

    friend bool operator==(const VideoMemberMark &, const VideoMemberMark &) = default;
};
