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
    SqliteError error(SQLITE_NOTADB, std::move(detail));
    error.m_foreignSchema = true;
    return error;
}

bool SqliteError::meansNotOurStore() const
{
    const int primary = code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString SqliteError::plainReason() const
{
    // The details of a foreign schema are our own words about its shape.
    if (m_foreignSchema)
        return QStringLiteral("not a store of ours (%1)").arg(detail());
    return QString::fromUtf8(sqlite3_errstr(code()));
}
