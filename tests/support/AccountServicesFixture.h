#pragma once

#include "App/AppDelegate.h"
#include "Networking/Account/SignInFlow.h"
#include "Services/WebSocketManager.h"
#include "support/AccountFixture.h"
#include "support/HttpTestServer.h"
#include "support/PhoenixTestServer.h"
#include "support/VirtualClock.h"

#include <QList>
#include <QUrl>

#include <memory>

// The account subsystem as the application delegate uses it, with nothing leaving the
// machine: an account manager over a keychain in memory, a connection manager talking to
// a loopback realtime server, and a sign-in flow talking to a loopback sign-in service
// whose browser only records what it was asked to open. Waits run in virtual time.
struct AccountServicesFixture {
    AccountServicesFixture();
    ~AccountServicesFixture();

    AppDelegate::AccountServices services() const;

    HttpTestServer service;
    PhoenixTestServer realtime;
    VirtualClock clock;
    AccountFixture account;
    std::unique_ptr<WebSocketManager> connections;
    std::unique_ptr<SignInFlow> signIn;
    QList<QUrl> opened;
    // What the recording browser answers.
    bool browserOpens = true;
};
