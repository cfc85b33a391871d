#pragma once

// The web-app window's controller, as the delegate routes to it.
class AppWindowControlling {
public:
    virtual ~AppWindowControlling() = default;
    virtual void show() = 0;
    // Closes the open window, if any; the controller builds a new one on the next show.
    virtual void closeWindow() = 0;
};
