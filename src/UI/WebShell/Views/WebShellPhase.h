#pragma once

#include "UI/WebShell/Protocol/WebShellFailure.h"

// What the web-app window shows: the status overlay while loading or failed, the page
// once ready.
struct WebShellPhase {
    enum class Kind { Loading, Ready, Failed };
    Kind kind = Kind::Loading;
    WebShellFailure failure = WebShellFailure::Unavailable; // Failed only

    static WebShellPhase loading() { return {}; }
    static WebShellPhase ready() { return {Kind::Ready, WebShellFailure::Unavailable}; }
    static WebShellPhase failed(WebShellFailure failure) { return {Kind::Failed, failure}; }

    bool operator==(const WebShellPhase &other) const
    {
        return kind == other.kind && (kind != Kind::Failed || failure == other.failure);
    }
};
