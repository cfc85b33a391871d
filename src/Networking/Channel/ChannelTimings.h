#pragma once

#include <array>
#include <chrono>

// Every period and limit by which the realtime channel watches and heals itself. The
// defaults are the application's; tests shorten them to run the real timers in
// milliseconds.
struct ChannelTimings {
    using ms = std::chrono::milliseconds;

    // A heartbeat goes out this often; one still unanswered at the next means the
    // connection is lost.
    ms heartbeatInterval{30'000};

    // The supervisor looks at the lobby this often.
    ms supervisorTick{5'000};
    // How long the lobby may be wanted and not live before the supervisor reconnects.
    ms unreachableLimit{30'000};
    // How long a connect attempt counts as making progress.
    ms connectLimit{20'000};
    // How long a send may go without any incoming frame before the lobby stops counting
    // as live.
    ms silenceLimit{45'000};
    // How long after a back-off ended its reconnect still counts as making progress.
    ms backoffGrace{1'000};

    // The periodic presence sync, on whose timer the silence watchdog runs.
    ms syncInterval{60'000};
    // A lobby not heard this long is rejoined...
    ms lobbySilenceLimit{150'000};
    // ...and reconnected when still not heard this long after that rejoin.
    ms silenceAfterRejoinLimit{45'000};

    // Waits before the first, second, third and every later rejoin of a failed channel.
    std::array<ms, 4> rejoinDelays{ms{1'000}, ms{2'000}, ms{5'000}, ms{10'000}};

    // Reconnect back-off: the first wait, doubled for every further attempt up to the cap.
    ms firstBackoff{2'000};
    ms maxBackoff{60'000};
    // A connection up this long has held, picture or not: its loss starts the back-off
    // afresh. One that ends sooner without having taken the lobby's picture from a sync's
    // reply counts as a failed attempt.
    ms heldAfter{60'000};
};
