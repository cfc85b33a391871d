#pragma once

#include "Platform/AppError.h"

struct sqlite3;

// A failure reported by SQLite; the code is its extended result code.
class SqliteError : public AppError {
public:
    static constexpr const char *kDomain = "SQLite";

    explicit SqliteError(int code, QString detail = {});

    // The error of the last call on `db`, or of `code` alone when there is no handle.
    static SqliteError fromDatabase(sqlite3 *db, int code);
    // The file is a database, but not one this application wrote (other tables, another
    // schema version).
    static SqliteError foreignSchema(QString detail);
};
