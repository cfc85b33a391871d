/*
 * Stores settings as one JSON file through QSettings, using a custom format whose callbacks are
 * readJson() and writeJson(). set() first reduces a value to a few canonical types, which encode()
 * turns into JSON and decode() restores, so a value has the same type before and after a save. The
 * typed readers fetch through object() and convert leniently or fall back to a zero, empty or
 * absent result. sync() swaps in a new QSettings to learn whether writing worked.
 */
#include "Preferences/UserDefaults.h"

#include "Logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::json;

// Markers of the values plain JSON cannot tell apart. A marker object has exactly one
// member; a map of the caller's whose keys begin with '$' is wrapped in kMapTag so that
// it can never be mistaken for one.
constexpr const char *kDataTag = "$data";
// Holds "nan", "inf" or "-inf"; infinity, for example, is written as {"$double": "inf"}.
constexpr const char *kDoubleTag = "$double";
constexpr const char *kMapTag = "$map";

// Deeper nesting than any setting needs; refusing it keeps the recursive reader's stack
// bounded whatever the file holds.
constexpr int kMaxDepth = 128;

// Thrown by decode() and caught in readJson(). It is no Json::exception, so it needs its own
// handler there.
struct TooDeep {};

Json encode(const QVariant &value);

// One key with a leading '$' is enough to wrap the whole map: {"$data": 5} is written as {"$map":
// {"$data": 5}}, and decodeMarker() takes the wrapper off again.
Json encodeMap(const QVariantMap &map)
{
    Json object = Json::object();
    bool needsWrapping = false;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        needsWrapping = needsWrapping || it.key().startsWith(QLatin1Char('$'));
        object[it.key().toStdString()] = encode(it.value());
    }
    if (!needsWrapping)
        return object;
    Json wrapped = Json::object();
    wrapped[kMapTag] = std::move(object);
    return wrapped;
}

// Values arrive in canonical form (UserDefaults::canonicalValue).
Json encode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return Json::number_integer_t(value.toLongLong());
    case QMetaType::ULongLong:
        return Json::number_unsigned_t(value.toULongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return d;
        // JSON has no spelling for these; the bare writer would turn them into null.
        Json object = Json::object();
        object[kDoubleTag] = std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
        return object;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray: {
        Json object = Json::object();
        object[kDataTag] = value.toByteArray().toBase64().toStdString();
        return object;
    }
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const QVariant &element : value.toList())
            array.push_back(encode(element));
        return array;
    }
    case QMetaType::QVariantMap:
        return encodeMap(value.toMap());
    // An empty value inside a list or map becomes null, which decode() turns back into an invalid
    // QVariant, so list positions are kept.
    default:
        return nullptr;
    }
}

QVariant decode(const Json &json, int depth);

QVariantMap decodeMembers(const Json &object, int depth)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(QString::fromStdString(it.key()), decode(it.value(), depth + 1));
    return map;
}

// Gives nothing for an object that is not exactly a marker, and decode() then reads it as an
// ordinary map. That also covers a known tag with an unusable body, such as broken Base64 or an
// unknown number word.
std::optional<QVariant> decodeMarker(const Json &object, int depth)
{
    if (object.size() != 1)
        return std::nullopt;
    const auto member = object.begin();
    const std::string &tag = member.key();
    const Json &body = member.value();
    if (tag == kDataTag && body.is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body.get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QVariant(decoded.decoded);
    } else if (tag == kDoubleTag && body.is_string()) {
        const std::string &text = body.get_ref<const std::string &>();
        if (text == "nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == "inf")
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == "-inf")
            return QVariant(-std::numeric_limits<double>::infinity());
    } else if (tag == kMapTag && body.is_object()) {
        // The body goes straight to decodeMembers(), not decode(), so a wrapped map that looks
        // like a marker stays a map. The depth is passed on unchanged: the wrapper does not count
        // as a level, just as canonicalAt() knows nothing of it.
        return QVariant(decodeMembers(body, depth));
    }
    return std::nullopt;
}

QVariant decode(const Json &json, int depth)
{
    if (depth > kMaxDepth)
        throw TooDeep{};
    switch (json.type()) {
    case Json::value_t::boolean:
        return QVariant(json.get<bool>());
    case Json::value_t::number_integer:
        return QVariant(qint64(json.get<Json::number_integer_t>()));
    case Json::value_t::number_unsigned: {
        const auto u = json.get<Json::number_unsigned_t>();
        // The parser reports non-negative integers as unsigned, so 5 arrives here and becomes a
        // qint64. Values from 9223372036854775808 upwards stay unsigned. canonicalAt() draws the
        // same line.
        if (u <= Json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(quint64(u));
    }
    case Json::value_t::number_float:
        return QVariant(json.get<double>());
    case Json::value_t::string:
        return QVariant(QString::fromStdString(json.get_ref<const std::string &>()));
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(json.size()));
        for (const Json &element : json)
            list.append(decode(element, depth + 1));
        return list;
    }
    case Json::value_t::object:
        if (auto marked = decodeMarker(json, depth))
            return *marked;
        return decodeMembers(json, depth);
    default:
        return QVariant();
    }
}

// Picks a name not yet in use, so earlier files set aside survive: first the plain suffix, then
// the suffix followed by ".1", ".2" and so on.
QString asideName(const QString &path)
{
    const QString base = path + QLatin1String(UserDefaults::kUnreadableSuffix);
    QString candidate = base;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

// A file we cannot read still holds the user's settings: move it out of the way, so that
// the next write does not replace it, and go on with an empty store.
void keepAside(QIODevice &device, const QString &reason)
{
    // Renaming needs a path, which only a QFile offers here; for another device the problem is
    // just logged.
    auto *file = qobject_cast<QFile *>(&device);
    if (!file) {
        Logger::shared().error(QStringLiteral("preferences"),
                               {"Settings unreadable (", pub(reason), "); starting empty"});
        return;
    }
    const QString path = file->fileName();
    const QString aside = asideName(path);
    if (QFile::rename(path, aside)) {
        Logger::shared().error(QStringLiteral("preferences"),
                               {"Settings file unreadable (", pub(reason), "); kept aside as ", priv(aside)});
    } else {
        Logger::shared().error(QStringLiteral("preferences"),
                               {"Settings file unreadable (", pub(reason), ") and could not be kept aside: ",
                                priv(path)});
    }
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    QString problem;
    try {
        const Json document = Json::parse(bytes.cbegin(), bytes.cend());
        if (document.is_object()) {
            for (auto it = document.begin(); it != document.end(); ++it) {
                // Top-level nulls are skipped, so such a key counts as absent. Values start at
                // depth 1, the same start canonicalValue() uses, so the depth limit agrees for
                // storing and reading.
                if (!it.value().is_null())
                    map.insert(QString::fromStdString(it.key()), decode(it.value(), 1));
            }
        } else {
            problem = QStringLiteral("not a JSON object");
        }
    } catch (const Json::exception &) {
        problem = QStringLiteral("not valid JSON");
    } catch (const TooDeep &) {
        problem = QStringLiteral("nested too deeply");
    }
    if (problem.isEmpty())
        return true;

    // Nesting that is too deep shows up midway, when earlier keys are already in the map. Clearing
    // it makes the store start empty instead of with part of the file.
    map.clear();
    keepAside(device, problem);
    // Handled here: an error status would stick to the QSettings object for good and
    // make every later sync look failed.
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    Json document = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().isValid())
            document[it.key().toStdString()] = encode(it.value());
    }
    // Indents by two spaces and leaves non-ASCII text unescaped. The replace handler puts a
    // substitute character where text is not valid UTF-8; the default handler would throw out of
    // this callback into Qt.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// Cuts towards zero and holds the result to the 64-bit range; NaN gives 0.
qint64 truncatedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The largest qint64 has no exact double and rounds up to 2^63, hence >= here. -2^63 is exact
    // and fits, hence the plain < below. Thus 2.9 gives 2, -2.9 gives -2 and 1e300 gives the
    // maximum.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (value < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

std::optional<QVariant> canonicalAt(const QVariant &value, int depth);

// Serves both QVariantMap and QVariantHash and returns a QVariantMap for either. One member that
// cannot be stored refuses the whole map, so no partial value is saved.
template <typename Map>
std::optional<QVariant> canonicalMap(const Map &source, int depth)
{
    QVariantMap map;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        auto canonical = canonicalAt(it.value(), depth + 1);
        if (!canonical)
            return std::nullopt;
        map.insert(it.key(), *canonical);
    }
    return map;
}

// Two empty results differ here: no optional means the value is refused, while an optional holding
// an invalid QVariant is an accepted null.
std::optional<QVariant> canonicalAt(const QVariant &value, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QVariant();
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(u);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        // A float is widened, not rounded to its short decimal form: 0.1f is stored as about
        // 0.10000000149.
        return QVariant(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    // Becomes a QVariantList because a JSON array is read back as one, and arrayValue() accepts
    // nothing else.
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            auto canonical = canonicalAt(element, depth + 1);
            if (!canonical)
                return std::nullopt;
            list.append(*canonical);
        }
        return list;
    }
    case QMetaType::QVariantMap:
        return canonicalMap(value.toMap(), depth);
    case QMetaType::QVariantHash:
        return canonicalMap(value.toHash(), depth);
    // Other types, such as QDateTime or QUuid, are refused rather than turned into text; callers
    // convert them first.
    default:
        return std::nullopt;
    }
}

} // namespace

QSettings::Format UserDefaults::jsonFormat()
{
    // The static registers the format once per process, and later calls reuse the same identifier.
    // Keys differing only in case are separate settings.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    return format;
}

UserDefaults &UserDefaults::standard()
{
    // Runs on the first call. The clean-up has to come before the constructor, which already opens
    // the QSettings.
    static UserDefaults instance = [] {
        // Only one copy of the application runs per user and later starts hand over
        // before they touch the store, so a lock found now was left by a copy that died.
        removeAbandonedLocks(standardFilePath());
        return UserDefaults(standardFilePath());
    }();
    return instance;
}

void UserDefaults::removeAbandonedLocks(const QString &filePath)
{
    // A process killed between creating its lock file and writing its id into it leaves
    // an empty lock, which Qt only treats as stale after 30 s: the next start would block
    // on its first write for that long.
    for (const QString &lock : {filePath + QStringLiteral(".lock"), filePath + QStringLiteral(".lock.rmlock")}) {
        const QFileInfo info(lock);
        // A lock with content is left for Qt to judge, since it names the process that holds it.
        if (info.exists() && info.isFile() && info.size() == 0)
            QFile::remove(lock);
    }
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Wendelbrook/wendelbrook.json");
}

// openSettings() reads m_filePath, so the path has to be initialised before m_settings. Making it
// absolute keeps later reopening by sync() independent of the working directory.
UserDefaults::UserDefaults(const QString &filePath)
    : m_filePath(QFileInfo(filePath).absoluteFilePath())
    , m_settings(openSettings())
{
}

UserDefaults::~UserDefaults() = default;

std::unique_ptr<QSettings> UserDefaults::openSettings() const
{
    auto settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
    // If the file cannot be replaced as a whole, saving fails instead of overwriting it in place,
    // where an interruption could leave half a file.
    settings->setAtomicSyncRequired(true);
    return settings;
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

// An absent key gives an invalid QVariant, which the typed readers below handle in their default
// branch or type test.
QVariant UserDefaults::object(const QString &key) const
{
    return m_settings->value(key);
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const std::optional<QVariant> canonical = canonicalValue(value);
    // A refused value is logged by type and key, and whatever was stored under the key before
    // stays.
    if (!canonical) {
        Logger::shared().warning(QStringLiteral("preferences"),
                                 {"Refused to store a value of type ", pub(QString::fromUtf8(value.typeName())),
                                  " under ", pub(key)});
        return;
    }
    // Changes the settings in memory; QSettings writes the file later, from the event loop or on a
    // sync.
    m_settings->setValue(key, *canonical);
}

void UserDefaults::remove(const QString &key)
{
    // QSettings also removes the keys below this one: removing "a" takes "a/b" with it.
    m_settings->remove(key);
}

QStringList UserDefaults::allKeys() const
{
    return m_settings->allKeys();
}

// Zero stands for an absent key, an unsuitable type and unreadable text alike, so a caller that
// must tell these from a stored 0 needs contains() or object(). Text may have spaces around it: "
// 2.5 " gives 2.5.
double UserDefaults::doubleValue(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(value.toLongLong());
    case QMetaType::ULongLong:
        return double(value.toULongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

qint64 UserDefaults::integerValue(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case QMetaType::Double:
        return truncatedInteger(value.toDouble());
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole numbers are tried first because a double loses digits beyond 2^53:
        // "9007199254740993" stays exact this way. Text such as "12.9" fails here and gives 12
        // through the double below.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double d = text.toDouble(&ok);
        return ok ? truncatedInteger(d) : 0;
    }
    default:
        return 0;
    }
}

// Numbers count as true when they are neither zero nor NaN. Text is true for "true" or "yes" in
// any case, or when it parses as such a number: "1" is true, while "0.0" and "on" are false.
bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong() != 0;
    case QMetaType::ULongLong:
        return value.toULongLong() != 0;
    case QMetaType::Double: {
        const double d = value.toDouble();
        return !std::isnan(d) && d != 0.0;
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok && !std::isnan(d) && d != 0.0;
    }
    default:
        return false;
    }
}

// Converts nothing, unlike the number readers: a stored 5 gives no text.
std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QByteArray UserDefaults::dataValue(const QString &key) const
{
    const QVariant value = object(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayValue(const QString &key) const
{
    const QVariant value = object(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayValue(const QString &key) const
{
    QStringList texts;
    for (const QVariant &element : arrayValue(key)) {
        // A single element that is no string empties the whole result, so a caller does not
        // mistake part of a list for all of it.
        if (element.typeId() != QMetaType::QString)
            return {};
        texts.append(element.toString());
    }
    return texts;
}

QVariantMap UserDefaults::mapValue(const QString &key) const
{
    const QVariant value = object(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::sync()
{
    // QSettings keeps the first error it met for the life of the object, so its status
    // cannot tell whether this sync worked. A new QSettings on the same file shares this
    // process's pending changes and syncs as it opens, with a clean status: its status is
    // the answer, and it takes over.
    std::unique_ptr<QSettings> fresh = openSettings();
    const bool ok = fresh->status() == QSettings::NoError;
    // The old object is replaced after a failure too, since the error it would have recorded
    // cannot be reset. A failed sync is logged and returned as false, not thrown.
    m_settings = std::move(fresh);
    if (!ok) {
        Logger::shared().warning(QStringLiteral("preferences"),
                                 {"Settings could not be written to ", priv(m_filePath)});
    }
    return ok;
}

std::optional<QVariant> UserDefaults::canonicalValue(const QVariant &value)
{
    // Counts the value itself as level 1, so 128 levels of nesting pass and the 129th is refused.
    return canonicalAt(value, 1);
}
