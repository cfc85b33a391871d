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

    // Whether the file is certainly not a usable store of ours: not a database, a
    // damaged one, or one this application did not write. Every other failure (input and
    // output, a full disk, locks, permissions) may pass, and says nothing about the file.
    bool meansNotOurStore() const;
    // What went wrong in plain words that hold no user data: SQLite's text for the code,
    // or what is foreign about the schema.
    QString plainReason() const;

private:
    bool m_foreignSchema = false;
};
