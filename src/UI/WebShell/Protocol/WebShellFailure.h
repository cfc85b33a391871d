#pragma once

// Why the web-app window shows a failure screen.
enum class WebShellFailure {
    // The web app asked for a sign-in again after the hand-off's one extra code.
    Looped,
    // The service answered 429, to the code request or to the redeem post.
    RateLimited,
    // Anything else: the code request, a redeem answer of 400 or more, a page that did
    // not load.
    Unavailable,
};
