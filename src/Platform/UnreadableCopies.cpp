#include "Platform/UnreadableCopies.h"

#include "Platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <map>

#include <sys/stat.h>

namespace {

// The copies of path by number: "<file>.unreadable" is number 0.
std::map<qint64, QString> copiesOf(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.fileName() + QLatin1String(UnreadableCopies::kSuffix);
    std::map<qint64, QString> copies;
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name == base) {
            copies.emplace(0, info.absolutePath() + QLatin1Char('/') + name);
        } else if (name.startsWith(base + QLatin1Char('.'))) {
            bool ok = false;
            const qint64 number = name.mid(base.size() + 1).toLongLong(&ok);
            if (ok && number > 0)
                copies.emplace(number, info.absolutePath() + QLatin1Char('/') + name);
        }
    }
    return copies;
}

QString nextName(const QString &path)
{
    const QString base = path + QLatin1String(UnreadableCopies::kSuffix);
    const auto copies = copiesOf(path);
    if (copies.empty())
        return base;
    return base + QLatin1Char('.') + QString::number(copies.rbegin()->first + 1);
}

void removeOldCopies(const QString &path)
{
    auto copies = copiesOf(path);
    while (copies.size() > std::size_t(UnreadableCopies::kKept)) {
        QFile::remove(copies.begin()->second);
        copies.erase(copies.begin());
    }
}

} // namespace

std::optional<QString> UnreadableCopies::moveAside(const QString &path)
{
    const QString aside = nextName(path);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    // What it holds is the user's, whoever could read it before.
    const QByteArray name = QFile::encodeName(aside);
    struct stat info { };
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
    removeOldCopies(path);
    return aside;
}

std::optional<QString> UnreadableCopies::writeAside(const QString &path, QByteArrayView bytes)
{
    const QString aside = nextName(path);
    if (FileReplacement::replace(aside, bytes))
        return std::nullopt;
    removeOldCopies(path);
    return aside;
}

bool UnreadableCopies::removeAll(const QString &path)
{
    bool removed = true;
    for (const auto &[number, copy] : copiesOf(path))
        removed = (QFile::remove(copy) || !QFileInfo::exists(copy)) && removed;
    return removed;
}
