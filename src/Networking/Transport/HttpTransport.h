#pragma once

#include "Networking/Transport/HttpRequest.h"
#include "Networking/Transport/HttpResponse.h"

#include <QCoro/QCoroTask>

#include <functional>

// Sends one request and delivers its answer, whatever its status. Failures below HTTP
// (no connection, time-out, a cut-off answer) are thrown, as HttpTransportError by the
// network transport. Redirects are answers like any other: a transport never follows
// them, so headers such as a bearer token never reach another origin.
using HttpTransport = std::function<QCoro::Task<HttpResponse>(HttpRequest request)>;
