#include "Statistics/SqliteError.h"

#include <sqlite3.h>

SqliteError::SqliteError(int code, QString detail)
    : AppError(QString::fromLatin1(kDomain), code, std::move(detail))
{
}

SqliteError SqliteError::fromDatabase(sqlite3 *db, int code)
{
    if (!db)
        return SqliteError(code, QString::fromUtf8(sqlite3_errstr(code)));
    return SqliteError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

SqliteError SqliteError::foreignSchema(QString detail)
{
    // SQLITE_NOTADB: not a database of ours, as far as this application can use it.
    return SqliteError(SQLITE_NOTADB, std::move(detail));
}
