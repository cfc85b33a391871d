#include "Settings/UserDefaults.h"

#include "Logging/Logger.h"
#include "Platform/FileReplacement.h"
#include "Platform/RegularFile.h"
#include "Platform/UnreadableCopies.h"
#include "Settings/UserDefaultsError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// Markers of the values plain JSON cannot tell apart. A marker object has exactly one
// member; a map of the caller's whose keys begin with '$' is wrapped in kMapTag so that
// it can never be mistaken for one.
constexpr const char *kDataTag = "$data";
constexpr const char *kDoubleTag = "$double";
constexpr const char *kMapTag = "$map";

// Deeper nesting than any setting needs; refusing it keeps the recursive reader's stack
// bounded whatever the file holds.
constexpr int kMaxDepth = 128;

struct TooDeep { };

Json encode(const QVariant &value);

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

// Cuts towards zero and holds the result to the 64-bit range; NaN gives 0.
qint64 truncatedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (value < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

std::optional<QVariant> canonicalAt(const QVariant &value, int depth);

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
        return QVariant(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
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
    default:
        return std::nullopt;
    }
}

const QString kUserDefaultsComponent = QStringLiteral("preferences");

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(UserDefaultsError::Reason reason, const QString &path, const QString &step, int error)
{
    if (reason == UserDefaultsError::Reason::ReadFailed) {
        Logger::shared().error(
            kUserDefaultsComponent,
            {"Settings not read: could not ", pub(step), " (", pub(systemReason(error)), "): ", priv(path)});
    } else {
        Logger::shared().error(kUserDefaultsComponent,
                               {"Settings not written: could not ", pub(step), " (", pub(systemReason(error)), "); ",
                                priv(path), " kept as it was"});
    }
    throw UserDefaultsError(reason, step + QStringLiteral(": ") + systemReason(error));
}

// What identifies one version of the file: a rename gives a new inode, an edit in place a
// new size or change time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp of(const struct stat &info)
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp::of(info);
}

// A file we cannot read still holds the user's settings: move it out of the way, so that
// the next write does not replace it, and go on with an empty store. One that cannot be moved
// is not written over: the read fails.
void keepAside(const QString &path, const QString &reason)
{
    if (const std::optional<QString> aside = UnreadableCopies::moveAside(path)) {
        Logger::shared().error(kUserDefaultsComponent,
                               {"Settings file unreadable (", pub(reason), "); kept aside as ", priv(*aside)});
        return;
    }
    Logger::shared().error(kUserDefaultsComponent,
                           {"Settings file unreadable (", pub(reason), ") and could not be kept aside: ", priv(path)});
    throw UserDefaultsError(UserDefaultsError::Reason::ReadFailed, QStringLiteral("keep the unreadable file aside"));
}

// The settings in a file's text, or what is wrong with it.
std::variant<QVariantMap, QString> parseSettings(const QByteArray &bytes)
{
    QVariantMap map;
    try {
        const Json document = Json::parse(bytes.cbegin(), bytes.cend());
        if (!document.is_object())
            return QStringLiteral("not a JSON object");
        for (auto it = document.begin(); it != document.end(); ++it) {
            if (!it.value().is_null())
                map.insert(QString::fromStdString(it.key()), decode(it.value(), 1));
        }
    } catch (const Json::exception &) {
        return QStringLiteral("not valid JSON");
    } catch (const TooDeep &) {
        return QStringLiteral("nested too deeply");
    }
    return map;
}

QByteArray settingsText(const QVariantMap &map)
{
    Json document = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().isValid())
            document[it.key().toStdString()] = encode(it.value());
    }
    return QByteArray::fromStdString(document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n');
}

// Makes the folders of path that are missing, each 0700; folders that exist are left as
// they are.
void ensureFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QStringList missing;
    for (QString level = folder; !QFileInfo::exists(level); level = QFileInfo(level).absolutePath()) {
        missing.prepend(level);
        if (QFileInfo(level).absolutePath() == level)
            break;
    }
    for (const QString &level : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            fail(UserDefaultsError::Reason::FolderUnavailable, path, QStringLiteral("make the settings folder"), errno);
    }
    if (!QFileInfo(folder).isDir())
        fail(UserDefaultsError::Reason::FolderUnavailable, path, QStringLiteral("make the settings folder"), ENOTDIR);
}

// Temporary copies are only ever open while their writer holds the lock, so one found by
// the lock's holder was left by a writer that was killed before its rename.
void removeLeftoverCopies(const QString &path)
{
    for (const QString &leftover : FileReplacement::removeLeftoverCopies(path))
        Logger::shared().info(kUserDefaultsComponent,
                              {"Removed a settings copy an interrupted write left: ", priv(leftover)});
}

void replaceFile(const QString &path, const QByteArray &text, std::optional<unsigned> mode = std::nullopt)
{
    if (const auto failure = FileReplacement::replace(path, text, mode))
        fail(UserDefaultsError::Reason::WriteFailed, path, failure->step, failure->error);
}

} // namespace

// The state of one settings file, shared by every store on it in this process.
struct UserDefaults::Store {
    QString path;
    // What the stores see: the file as last read, with the pending changes applied.
    QVariantMap values;
    QVariantMap added;
    QSet<QString> removed;
    // The file as last read or written; nothing when it did not exist.
    std::optional<FileStamp> stamp;
    bool loaded = false;
    bool syncQueued = false;
    // The file is a link to one readable by others, and the log has said so.
    bool linkedModeNoted = false;

    bool hasPending() const { return !added.isEmpty() || !removed.isEmpty(); }
};

namespace {

using Store = UserDefaults::Store;

std::map<QString, std::weak_ptr<Store>> &openStores()
{
    static std::map<QString, std::weak_ptr<Store>> stores;
    return stores;
}

// The store from the file's settings, with the pending changes on top.
void takeIn(Store &store, QVariantMap disk, std::optional<FileStamp> stamp)
{
    for (const QString &key : std::as_const(store.removed))
        disk.remove(key);
    for (auto it = store.added.cbegin(); it != store.added.cend(); ++it)
        disk.insert(it.key(), it.value());
    store.values = std::move(disk);
    store.stamp = stamp;
    store.loaded = true;
}

// What stands at the file's place is no settings file: kept aside, the store starts empty.
void startWithout(Store &store, const QString &reason)
{
    keepAside(store.path, reason);
    takeIn(store, {}, stampOf(store.path));
}

// Reads the file again when it is not the one last read or written, and applies the
// pending changes on top.
void refresh(Store &store)
{
    RegularFile file(store.path);
    if (file.isMissing()) {
        if (store.loaded && !store.stamp)
            return;
        takeIn(store, {}, std::nullopt);
        return;
    }
    // A file that cannot be opened or read may be good settings (no rights to read it, no
    // descriptor left, a failing disk): it stays, and nothing is written until it is read. A
    // socket is no file at all.
    if (file.refusal() == RegularFile::Refusal::CannotOpen && file.error() != ENXIO)
        fail(UserDefaultsError::Reason::ReadFailed, store.path, QStringLiteral("open the file"), file.error());
    if (file.refusal() != RegularFile::Refusal::None) {
        startWithout(store, QString::fromLatin1(file.refusalText()));
        return;
    }
    struct stat info = file.status();
    if (store.loaded && store.stamp == FileStamp::of(info))
        return;

    // An older version wrote the file readable by everyone. A file behind a link is kept
    // where, and as, the person keeps it (a dotfiles repository, a file shared on
    // purpose): its mode is theirs, not ours to change through the link.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
        struct stat linkInfo { };
        const bool linked =
            ::lstat(QFile::encodeName(store.path).constData(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode);
        if (!linked && ::fchmod(file.descriptor(), info.st_mode & 0700) == 0) {
            Logger::shared().info(kUserDefaultsComponent, {"Settings file made readable by its owner only"});
            ::fstat(file.descriptor(), &info);
        } else if (linked && !store.linkedModeNoted) {
            store.linkedModeNoted = true;
            Logger::shared().info(kUserDefaultsComponent,
                                  {"Settings file is a link to a file others can read; its mode is "
                                   "left as it is"});
        }
    }

    const std::optional<QByteArray> bytes = file.readAll(UserDefaults::kFileLimit);
    if (file.refusal() == RegularFile::Refusal::CannotRead)
        fail(UserDefaultsError::Reason::ReadFailed, store.path, QStringLiteral("read the file"), file.error());
    if (!bytes) {
        startWithout(store, QString::fromLatin1(file.refusalText()));
        return;
    }
    if (bytes->isEmpty()) {
        takeIn(store, {}, FileStamp::of(info));
        return;
    }
    auto parsed = parseSettings(*bytes);
    if (auto *map = std::get_if<QVariantMap>(&parsed))
        takeIn(store, std::move(*map), FileStamp::of(info));
    else
        startWithout(store, std::get<QString>(parsed));
}

// Qt reads a lock file it finds to learn who holds it, opening and reading it as it stands: a
// FIFO there holds the open for good, a link to /dev/zero is read without end, and a large file
// is read whole for its first line. A lock holds five short lines (a process id, the names of
// the program, the host, the machine and the boot), a few hundred bytes. Whatever else stands at
// a lock's name was not left by a lock, ours or another process's: it is kept aside as anything
// at the settings' own place is, so that nothing waits on it and the lock is taken anew.
constexpr off_t kLockFileLimit = 4096;

void keepAsideWhatIsNoLock(const QString &lock)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(lock).constData(), &info) != 0
        || (S_ISREG(info.st_mode) && info.st_size <= kLockFileLimit))
        return;
    const char *reason = S_ISREG(info.st_mode) ? "larger than a lock" : "not a regular file";
    if (const std::optional<QString> aside = UnreadableCopies::moveAside(lock)) {
        Logger::shared().error(kUserDefaultsComponent,
                               {"Settings lock file is no lock (", pub(reason), "); kept aside as ", priv(*aside)});
        return;
    }
    Logger::shared().error(kUserDefaultsComponent,
                           {"Settings not written: the lock file is no lock (", pub(reason),
                            ") and could not be kept aside: ", priv(lock)});
    throw UserDefaultsError(UserDefaultsError::Reason::WriteFailed,
                            QStringLiteral("keep aside what stands at the lock's name"));
}

void writeStore(Store &store)
{
    ensureFolder(store.path);
    // Qt takes a lock that turned stale through a lock of its own beside it.
    const QString lockPath = store.path + QStringLiteral(".lock");
    for (const QString &lock : {lockPath, lockPath + QStringLiteral(".rmlock")})
        keepAsideWhatIsNoLock(lock);
    QLockFile lock(lockPath);
    if (!lock.tryLock(int(UserDefaults::kLockWait.count()))) {
        const bool held = lock.error() == QLockFile::LockFailedError;
        if (held) {
            Logger::shared().error(
                kUserDefaultsComponent,
                {"Settings not written: another process holds the lock of ", priv(store.path), "; kept as it was"});
            throw UserDefaultsError(UserDefaultsError::Reason::Locked, QStringLiteral("lock held"));
        }
        fail(UserDefaultsError::Reason::WriteFailed, store.path, QStringLiteral("create the lock file"),
             lock.error() == QLockFile::PermissionError ? EACCES : EIO);
    }
    // Another process may have written since: its keys stay, ours go on top.
    refresh(store);
    // A file kept elsewhere behind a link (a dotfiles repository) stays there; the link is not
    // replaced by a file. Where the link leads is looked up only now: one that led to a file
    // that could not be read was kept aside by refresh() as the link it is, still leading to the
    // person's bytes, which stay as they are in their folder. A merge that left conflict
    // markers there is theirs to mend, with the tools of that folder; the settings go on in a
    // file of their own at the link's place until the link is put back.
    const QFileInfo info(store.path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : store.path;
    removeLeftoverCopies(target);
    // The new copy of a linked file keeps the mode the file had (see refresh).
    std::optional<unsigned> mode;
    struct stat targetInfo { };
    if (info.isSymLink() && ::stat(QFile::encodeName(target).constData(), &targetInfo) == 0)
        mode = unsigned(targetInfo.st_mode & 0777);
    replaceFile(target, settingsText(store.values), mode);
    store.added.clear();
    store.removed.clear();
    store.stamp = stampOf(store.path);
}

void syncStore(Store &store)
{
    if (store.hasPending())
        writeStore(store);
    else
        refresh(store);
}

void syncQuietly(Store &store)
{
    try {
        syncStore(store);
    } catch (const UserDefaultsError &) {
        // Logged where it failed; the changes stay pending for the next sync.
    }
}

// A change reaches the disk at the latest once the event loop comes round, as several
// changes in a row are written together.
void queueSync(const std::shared_ptr<Store> &store)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (store->syncQueued || !app)
        return;
    store->syncQueued = true;
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<Store>(store)] {
            if (const auto store = weak.lock()) {
                store->syncQueued = false;
                if (store->hasPending())
                    syncQuietly(*store);
            }
        },
        Qt::QueuedConnection);
}
} // namespace

UserDefaults &UserDefaults::standard()
{
    // Made first, so that it outlives the store, whose last sync may log.
    Logger::shared();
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
    // an empty lock, which Qt only treats as stale after 30 s: every write would fail
    // until then.
    for (const QString &lock : {filePath + QStringLiteral(".lock"), filePath + QStringLiteral(".lock.rmlock")}) {
        const QFileInfo info(lock);
        if (info.exists() && info.isFile() && info.size() == 0)
            QFile::remove(lock);
    }
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Wendelbrook/wendelbrook.json");
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_filePath(QFileInfo(filePath).absoluteFilePath())
{
    std::weak_ptr<Store> &open = openStores()[m_filePath];
    m_store = open.lock();
    if (!m_store) {
        m_store = std::make_shared<Store>();
        m_store->path = m_filePath;
        open = m_store;
    }
    // A store opened later picks up what other processes wrote meanwhile.
    syncQuietly(*m_store);
}

UserDefaults::~UserDefaults()
{
    if (m_store->hasPending())
        syncQuietly(*m_store);
    if (m_store.use_count() == 1)
        openStores().erase(m_filePath);
}

bool UserDefaults::contains(const QString &key) const
{
    return m_store->values.contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    return m_store->values.value(key);
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const std::optional<QVariant> canonical = canonicalValue(value);
    if (!canonical) {
        Logger::shared().warning(
            kUserDefaultsComponent,
            {"Refused to store a value of type ", pub(QString::fromUtf8(value.typeName())), " under ", pub(key)});
        return;
    }
    m_store->values.insert(key, *canonical);
    m_store->added.insert(key, *canonical);
    m_store->removed.remove(key);
    queueSync(m_store);
}

void UserDefaults::remove(const QString &key)
{
    m_store->values.remove(key);
    m_store->added.remove(key);
    m_store->removed.insert(key);
    queueSync(m_store);
}

QStringList UserDefaults::allKeys() const
{
    return m_store->values.keys();
}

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
    try {
        synchronize();
        return true;
    } catch (const UserDefaultsError &) {
        return false;
    }
}

void UserDefaults::synchronize()
{
    syncStore(*m_store);
}

std::optional<QVariant> UserDefaults::canonicalValue(const QVariant &value)
{
    return canonicalAt(value, 1);
}
