/*
 * Plays the tray host's side of the conversation over a session bus connection of its own.
 * Requests go through call(), which turns the event loop until the reply is in and notes a failure
 * for lastError(). Icon and tooltip are read through property(); menu requests first ask the item
 * for its menu path and then talk to that object. Structured values arrive as a QDBusArgument,
 * which marshalled() unwraps and the read functions consume strictly in wire order.
 */
#include "support/StatusNotifierItemProbe.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

#include <atomic>

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Numbers the connections: connectToBus() hands back the existing connection when a name is
// already in use, and one probe's destructor would then disconnect another's.
std::atomic<int> probeCounter{0};

// A property value or a variant inside a message: complex values arrive still marshalled.
QDBusArgument marshalled(const QVariant &value)
{
    QVariant v = value;
    // Variants may be nested, so they are peeled off until something else is left. A value that
    // holds no QDBusArgument then yields a default-constructed one.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.value<QDBusArgument>();
}

QList<QImage> readPixmaps(const QDBusArgument &arg)
{
    QList<QImage> images;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> width >> height >> bytes;
        arg.endStructure();
        // Checked only after endStructure(), so that skipping a malformed pixmap leaves the stream
        // at the next one. A 22 by 22 icon must bring 22 * 22 * 4 = 1936 bytes; the product is
        // computed as qsizetype so that large sizes do not overflow an int.
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        // Each pixel is four bytes in the order alpha, red, green, blue, whatever this machine's
        // byte order. FF 10 20 30 is therefore opaque, with red 0x10, green 0x20 and blue 0x30.
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x, p += 4)
                line[x] = qRgba(p[1], p[2], p[3], p[0]);
        }
        images.append(image);
    }
    arg.endArray();
    return images;
}

StatusNotifierItemProbe::MenuItem readMenuItem(const QDBusArgument &arg)
{
    StatusNotifierItemProbe::MenuItem item;
    QVariantMap properties;
    arg.beginStructure();
    arg >> item.id >> properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // Each child is a variant around the same structure as its parent, so submenus are read by
        // recursion.
        item.children.append(readMenuItem(marshalled(child.variant())));
    }
    arg.endArray();
    arg.endStructure();
    item.label = properties.value(QStringLiteral("label")).toString();
    item.type = properties.value(QStringLiteral("type")).toString();
    // A menu may leave out properties that have their default value, so a missing "enabled" or
    // "visible" has to read as true.
    item.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    item.visible = properties.value(QStringLiteral("visible"), true).toBool();
    return item;
}

QString withoutMnemonic(QString label)
{
    // A doubled underscore stands for a literal one, so it is parked as \x01 while the single
    // marks are removed: "_Save__as" becomes "_Save\x01as", then "Save\x01as", then "Save_as".
    label.replace(QStringLiteral("__"), QStringLiteral("\x01"));
    label.remove(QLatin1Char('_'));
    label.replace(QStringLiteral("\x01"), QStringLiteral("_"));
    return label;
}

} // namespace

// Goes depth first, starting with this row itself, so a row's submenu is searched before its next
// sibling. The result points into this tree and is valid only as long as the tree is.
const StatusNotifierItemProbe::MenuItem *StatusNotifierItemProbe::MenuItem::find(const QString &text) const
{
    if (withoutMnemonic(label) == text)
        return this;
    for (const MenuItem &child : children) {
        if (const MenuItem *found = child.find(text))
            return found;
    }
    return nullptr;
}

// Hidden and disabled rows are listed as well.
QStringList StatusNotifierItemProbe::MenuItem::labels() const
{
    QStringList out;
    for (const MenuItem &child : children)
        out.append(child.type == QLatin1String("separator") ? QStringLiteral("-") : withoutMnemonic(child.label));
    return out;
}

StatusNotifierItemProbe::StatusNotifierItemProbe(QString service, int timeoutMs)
    : m_service(std::move(service))
    , m_timeoutMs(timeoutMs)
    , m_connectionName(QStringLiteral("tray-host-probe-%1").arg(probeCounter.fetch_add(1)))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
}

StatusNotifierItemProbe::~StatusNotifierItemProbe()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

std::optional<QDBusMessage> StatusNotifierItemProbe::call(const QString &path, const QString &interface,
                                                          const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = m_bus.asyncCall(message, m_timeoutMs);
    // Waits a second longer than the call's own timeout, so that the bus error normally arrives
    // first and lastError() can name it. A success does not clear an earlier error.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, m_timeoutMs + 1000)) {
        m_lastError = QStringLiteral("%1: no answer").arg(method);
        return std::nullopt;
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = QStringLiteral("%1: %2 %3").arg(method, reply.errorName(), reply.errorMessage());
        return std::nullopt;
    }
    return reply;
}

QVariant StatusNotifierItemProbe::property(const QString &name)
{
    const auto reply = call(kItemPath, kPropertiesInterface, QStringLiteral("Get"), {kItemInterface, name});
    if (!reply || reply->arguments().isEmpty())
        return {};
    QVariant value = reply->arguments().first();
    // Get wraps its result in a variant. Simple types are usable once it is removed; structures
    // and arrays are still marshalled.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

QList<QImage> StatusNotifierItemProbe::iconPixmaps()
{
    const QVariant value = property(QStringLiteral("IconPixmap"));
    if (!value.isValid())
        return {};
    return readPixmaps(marshalled(value));
}

std::optional<QImage> StatusNotifierItemProbe::iconPixmap(int size)
{
    for (const QImage &image : iconPixmaps()) {
        if (image.width() == size)
            return image;
    }
    return std::nullopt;
}

std::optional<StatusNotifierItemProbe::ToolTip> StatusNotifierItemProbe::toolTip()
{
    const QVariant value = property(QStringLiteral("ToolTip"));
    if (!value.isValid())
        return std::nullopt;
    const QDBusArgument arg = marshalled(value);
    ToolTip tip;
    arg.beginStructure();
    arg >> tip.iconName;
    // The tooltip's pixmaps are not kept, but they lie between the icon name and the title and
    // must be read to reach the latter.
    readPixmaps(arg);
    arg >> tip.title >> tip.description;
    arg.endStructure();
    return tip;
}

bool StatusNotifierItemProbe::activate(int x, int y)
{
    // True means that the item replied without an error, not that anything appeared on screen.
    return call(kItemPath, kItemInterface, QStringLiteral("Activate"), {x, y}).has_value();
}

bool StatusNotifierItemProbe::contextMenu(int x, int y)
{
    return call(kItemPath, kItemInterface, QStringLiteral("ContextMenu"), {x, y}).has_value();
}

QString StatusNotifierItemProbe::menuPath()
{
    // Empty when the property cannot be read or holds no object path; the menu methods treat that
    // as failure.
    return property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::optional<StatusNotifierItemProbe::MenuItem> StatusNotifierItemProbe::openMenu()
{
    const QString path = menuPath();
    // The layout is fetched only after this reply, since an application may fill its menu when
    // told it is about to show. The reply's content is not looked at.
    if (path.isEmpty() || !call(path, kMenuInterface, QStringLiteral("AboutToShow"), {0}))
        return std::nullopt;
    return menuLayout();
}

std::optional<StatusNotifierItemProbe::MenuItem> StatusNotifierItemProbe::menuLayout()
{
    const QString path = menuPath();
    if (path.isEmpty())
        return std::nullopt;
    // Asks for the root (0), all levels below it (-1) and, with the empty list, all properties.
    // The reply holds a revision number and then the layout, hence index 1 below.
    const auto reply = call(path, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (!reply || reply->arguments().size() < 2)
        return std::nullopt;
    return readMenuItem(marshalled(reply->arguments().at(1)));
}

bool StatusNotifierItemProbe::clickMenuItem(int id)
{
    const QString path = menuPath();
    // The argument types must match the signature "isvu": the data is wrapped in a QDBusVariant to
    // travel as a variant, and the timestamp is unsigned.
    return !path.isEmpty()
        && call(path, kMenuInterface, QStringLiteral("Event"),
                {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u})
               .has_value();
}
