#include "Services/UserDefaultsOutboxStorage.h"

#include "Preferences/UserDefaults.h"

#include <QMetaType>

UserDefaultsOutboxStorage::UserDefaultsOutboxStorage(UserDefaults &defaults, QString key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
}

std::optional<QByteArray> UserDefaultsOutboxStorage::load()
{
    const QVariant value = m_defaults.object(m_key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaultsOutboxStorage::save(const QByteArray &blob)
{
    m_defaults.set(m_key, blob);
    // A failed write is logged by the defaults and stays pending; the next save (or the
    // defaults' own deferred sync) tries again.
    m_defaults.sync();
}
