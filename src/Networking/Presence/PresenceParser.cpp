/*
 * Runs the rules of PresenceReading over an AnyCodable tree. The public methods wrap their
 * argument in a TreeView and pass it to the templates there, keeping no state between calls. The
 * templates walk the view, which makes further views of members and elements as it goes.
 */
#include "Networking/Presence/PresenceParser.h"

#include "Networking/Presence/PresenceReading.h"

#include <algorithm>

namespace {

const QString kPodHostId = QStringLiteral("pod_host_id");

// A generic JSON value as PresenceReading reads it; a view of nothing reads as null.
class TreeView {
public:
    TreeView() = default;
    explicit TreeView(const AnyCodable &value)
        : m_value(&value)
        , m_members(value.asObject())
    {
    }
    // An object's members, read without boxing them into a value first.
    explicit TreeView(const AnyCodable::Object &members)
        : m_members(&members)
    {
    }

    bool isObject() const { return m_members; }
    std::optional<QString> toString() const { return value().toString(); }
    std::optional<QString> toRepeatedString() const { return toString(); }
    std::optional<QDateTime> toInstant() const
    {
        const std::optional<QString> text = toString();
        return text ? InternetDateTime::parse(*text) : std::nullopt;
    }
    std::optional<qint64> toInt64() const { return value().toInt64(); }
    std::optional<bool> toBool() const { return value().toBool(); }
    qsizetype size() const { return m_members ? qsizetype(m_members->size()) : value().size(); }

    template <typename F>
    void forEachMember(F &&f) const
    {
        if (m_members) {
            for (const auto &[key, member] : *m_members)
                f(key, TreeView(member));
        }
    }
    template <typename F>
    void forEachElement(F &&f) const
    {
        if (const AnyCodable::Array *elements = value().asArray()) {
            for (const AnyCodable &element : *elements)
                f(TreeView(element));
        }
    }
    // True for an empty array too, so the reading of a user tests size() as well. One element of
    // another kind fails the whole list: a "metas" of [{}, 5] leaves the user out.
    bool allObjects() const
    {
        const AnyCodable::Array *elements = value().asArray();
        return elements
            && std::all_of(elements->begin(), elements->end(), [](const AnyCodable &e) { return e.isObject(); });
    }

    static bool keyEquals(const QString &key, std::string_view ascii)
    {
        return key.size() == qsizetype(ascii.size())
            && QStringView(key) == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
    }
    static const QString &keyText(const QString &key) { return key; }

private:
    // With no value to point to, scalar reads see JSON null, so a missing field reads like an
    // explicit null.
    const AnyCodable &value() const { return m_value ? *m_value : AnyCodable::null(); }

    // Both pointers are borrowed: the tree must outlive the view. An object value sets both, bare
    // members only the second, an absent field neither.
    const AnyCodable *m_value = nullptr;
    const AnyCodable::Object *m_members = nullptr;
};

} // namespace

namespace {

// The cuts a reading makes, told to the caller when asked for.
PresenceCuts &cutsOr(PresenceCuts *cuts, PresenceCuts &unwanted)
{
    return cuts ? *cuts : unwanted;
}

} // namespace

PresenceEntryMap PresenceParser::parseStateEntries(const AnyCodable::Object &payload, PresenceCuts *cuts)
{
    PresenceCuts unwanted;
    return PresenceReading::entries(TreeView(payload), cutsOr(cuts, unwanted));
}

PresenceEntryMap PresenceParser::parseEntries(const AnyCodable &presenceMap, PresenceCuts *cuts)
{
    PresenceCuts unwanted;
    return PresenceReading::entries(TreeView(presenceMap), cutsOr(cuts, unwanted));
}

// Pass fresh cuts: the reading never clears a refusal, so one left from an earlier call empties
// this diff. The sides share the bound on records: 15,000 joining and 6,000 leaving are refused
// together, as 21,000 exceeds 20,000.
PresenceDiff PresenceParser::parseDiff(const AnyCodable::Object &payload, PresenceCuts *cuts)
{
    PresenceCuts unwanted;
    return PresenceReading::diff(TreeView(payload), cutsOr(cuts, unwanted));
}

PresenceDiff PresenceParser::parseDiff(const AnyCodable &payload, PresenceCuts *cuts)
{
    PresenceCuts unwanted;
    return PresenceReading::diff(TreeView(payload), cutsOr(cuts, unwanted));
}

// The status is taken as given, not matched to the known words. A pomo that is no object still
// gives an online state, with the pomo fields empty.
PresenceState PresenceParser::parsePomo(const AnyCodable &pomo, const QString &status)
{
    return PresenceReading::pomo(TreeView(pomo), status);
}

std::optional<QString> PresenceParser::parsePodHostId(const AnyCodable &reply)
{
    return parseID(reply[kPodHostId]);
}

std::optional<QString> PresenceParser::parseID(const AnyCodable &value)
{
    return PresenceReading::id(TreeView(value));
}

// Without a boolean "appear_offline" the "hidden_from" list is dropped too; with it, [7, "ab",
// null] gives the ids 7 and ab.
std::optional<PresencePrivacy> PresenceParser::parsePrivacy(const AnyCodable &payload)
{
    return PresenceReading::privacy(TreeView(payload));
}
