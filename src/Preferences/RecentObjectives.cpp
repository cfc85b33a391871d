/*
 * Keeps a short in-memory list of recent objectives and mirrors it to the user defaults. load()
 * replaces the list with the stored rows, add() puts an entry on top and saves, and clear() drops
 * both copies. Changes to the list go through setList(), which signals real changes. load(), add()
 * and save() first ask isClearOfPendingErase(), and while an erase is pending they wipe both
 * copies and stop there.
 */
#include "Preferences/RecentObjectives.h"

#include "Settings/UserDefaults.h"

#include <QVariantMap>

#include <cmath>

namespace {

const QString kObjective = QStringLiteral("objective");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kDuration = QStringLiteral("duration");
const QString kCompleted = QStringLiteral("completed");

// A stored number; flags are not numbers here.
std::optional<double> number(const QVariant &value)
{
    switch (value.typeId()) {
    // A duration typed into the file as 1500 is read back as LongLong, while one written here as
    // 1500.0 is read back as Double, so both kinds have to pass.
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// About 275,000 years either side of 1970: well inside what a date and a 64-bit count
// of milliseconds hold.
constexpr double kLatestSeconds = 8.64e12;

} // namespace

// An empty clock function is replaced by the current UTC time, so add() can call m_now without a
// check. The user defaults are held by reference and must outlive this object.
RecentObjectives::RecentObjectives(UserDefaults &userDefaults, Now now, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_now(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); }))
{
}

bool RecentObjectives::isClearOfPendingErase()
{
    if (!m_userDefaults.boolValue(QString::fromLatin1(kErasePendingKey)))
        return true;
    setList({});
    m_userDefaults.remove(QString::fromLatin1(kStorageKey));
    return false;
}

void RecentObjectives::setList(QList<Entry> list)
{
    // Ids take part in the comparison and load() makes new ones, so reloading a non-empty list
    // signals even when the stored rows are unchanged. Emptying an empty list stays silent.
    if (list == m_list)
        return;
    m_list = std::move(list);
    emit listChanged();
}

void RecentObjectives::add(const QString &objective, double duration, bool completed)
{
    const QString trimmed = objective.trimmed();
    if (trimmed.isEmpty())
        return;
    // Asked before the list is touched: while an erase is pending the new objective is dropped,
    // not queued for later.
    if (!isClearOfPendingErase())
        return;
    QList<Entry> list = m_list;
    // Removing comes before prepending and cutting, so a repeat costs no other entry its place:
    // with A, B, C held, adding B gives B, A, C, while adding D gives D, A, B.
    list.removeIf([&](const Entry &entry) { return entry.objective == trimmed; });
    list.prepend(Entry{QUuid::createUuid(), trimmed, m_now(), duration, completed});
    if (list.size() > kCapacity)
        list.resize(kCapacity);
    setList(std::move(list));
    save();
}

void RecentObjectives::save()
{
    if (!isClearOfPendingErase())
        return;
    QVariantList stored;
    stored.reserve(m_list.size());
    for (const Entry &entry : std::as_const(m_list)) {
        stored.append(QVariantMap{
            {kObjective, entry.objective},
            {kTimestamp, double(entry.timestamp.toMSecsSinceEpoch()) / 1000.0},
            {kDuration, entry.duration},
            {kCompleted, entry.completed},
        });
    }
    m_userDefaults.set(QString::fromLatin1(kStorageKey), stored);
}

void RecentObjectives::load()
{
    if (!isClearOfPendingErase())
        return;
    const QVariant stored = m_userDefaults.object(QString::fromLatin1(kStorageKey));
    if (stored.typeId() != QMetaType::QVariantList) {
        setList({});
        return;
    }
    const QVariantList rows = stored.toList();
    QList<Entry> list;
    for (const QVariant &row : rows) {
        // A row that is no map discards the whole list, whereas a map with an unusable objective
        // or time is skipped on its own.
        if (row.typeId() != QMetaType::QVariantMap) {
            setList({});
            return;
        }
        const QVariantMap map = row.toMap();
        const QVariant objective = map.value(kObjective);
        // NaN fails any comparison, so the negated test below drops it along with times out of
        // range.
        const std::optional<double> timestamp = number(map.value(kTimestamp));
        // A time no date can hold (only a hand-edited file has one) is as good as none.
        if (objective.typeId() != QMetaType::QString || !timestamp || !(std::abs(*timestamp) <= kLatestSeconds))
            continue;
        const QVariant completed = map.value(kCompleted);
        list.append(Entry{
            QUuid::createUuid(),
            objective.toString(),
            QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*timestamp * 1000.0)), Qt::UTC),
            number(map.value(kDuration)).value_or(kDefaultDuration),
            completed.typeId() == QMetaType::Bool && completed.toBool(),
        });
    }
    setList(std::move(list));
}

void RecentObjectives::clear()
{
    setList({});
    m_userDefaults.remove(QString::fromLatin1(kStorageKey));
}

QString RecentObjectives::formatDuration(double seconds)
{
    // Truncation comes before the range test, so the cast below sees a whole number that fits: -90
    // gives -1.5, then "-1m".
    const double minutes = std::trunc(seconds / 60.0);
    // 2^63 is the first double beyond the signed 64-bit range.
    if (!std::isfinite(minutes) || minutes >= 9223372036854775808.0 || minutes < -9223372036854775808.0)
        return QStringLiteral("0m");
    return QString::number(qint64(minutes)) + QLatin1Char('m');
}
