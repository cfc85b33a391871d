#pragma once

#include <QString>

#include <exception>

// A failure that says what the log may show of it: a summary free of user data
// (Logger::summary). The application's own failures (AppError) are such; any other
// exception is named by its type alone, since its what() may hold anything.
class SummarizedError : public std::exception {
public:
    virtual QString summary() const = 0;
};
