/*
 * Turns each new tile list from the session into the smallest row changes that fit, so QML
 * delegates of tiles that stay are kept. `setTiles` makes track refs first, changes the rows next
 * and drops unused refs last; `data` and `trackRef` merely look things up in the result. The ref
 * map is keyed by the track handle's address.
 */
#include "UI/PiP/PiPTileModel.h"

#include "UI/PiP/PiPTileTexts.h"
#include "UI/PiP/VideoTrackRef.h"

#include <set>

PiPTileModel::PiPTileModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PiPTileModel::~PiPTileModel() = default;

void PiPTileModel::setTiles(const QList<VideoSession::Tile> &tiles)
{
    const qsizetype before = m_tiles.size();
    // Made before any row signal: views ask for TrackRole while rows are being inserted, and
    // `trackRef` finds refs but never creates them.
    for (const VideoSession::Tile &tile : tiles)
        refFor(tile.track);
    // Tiles keep their arrival order: a tile only ever leaves from anywhere or joins at
    // the end, so removals then appends carry the old list to the new one.
    QSet<QString> wanted;
    for (const VideoSession::Tile &tile : tiles)
        wanted.insert(tile.id);
    // Backwards, so a removal does not shift rows still to be checked. Going from A B C to A C D
    // removes row 1 and leaves A C.
    for (qsizetype row = m_tiles.size() - 1; row >= 0; --row) {
        const bool kept = wanted.contains(m_tiles.at(row).id);
        if (!kept) {
            beginRemoveRows({}, int(row), int(row));
            m_tiles.removeAt(row);
            endRemoveRows();
        }
    }
    bool sameOrder = m_tiles.size() <= tiles.size();
    for (qsizetype row = 0; sameOrder && row < m_tiles.size(); ++row)
        sameOrder = m_tiles.at(row).id == tiles.at(row).id;
    // Old A B against new B A removes nothing yet differs at row 0, which no append can mend, so
    // the model resets.
    if (!sameOrder) {
        beginResetModel();
        m_tiles = tiles;
        endResetModel();
    } else {
        for (qsizetype row = 0; row < m_tiles.size(); ++row)
            m_tiles[row] = tiles.at(row);
        if (tiles.size() > m_tiles.size()) {
            // The last row is inclusive: two kept tiles and three new ones insert rows 2 to 2.
            beginInsertRows({}, int(m_tiles.size()), int(tiles.size() - 1));
            m_tiles = tiles;
            endInsertRows();
        }
        // Covers unchanged tiles too, since a neighbour's coming or going can alter a row's isLast
        // or isFirst.
        if (!m_tiles.isEmpty())
            emit dataChanged(index(0), index(int(m_tiles.size() - 1)));
    }
    // Works from `m_tiles`, so it has to follow the row changes; earlier it would drop the refs
    // just made.
    dropUnusedRefs();
    if (m_tiles.size() != before)
        emit countChanged();
}

VideoTrackRef *PiPTileModel::refFor(const std::shared_ptr<VideoTrackHandle> &track)
{
    if (!track)
        return nullptr;
    // Tiles that share one handle share one ref.
    auto found = m_refs.find(track.get());
    if (found == m_refs.end())
        found = m_refs.emplace(track.get(), new VideoTrackRef(track, this)).first;
    return found->second;
}

void PiPTileModel::dropUnusedRefs()
{
    std::set<const VideoTrackHandle *> used;
    // A tile without a track adds null here, which matches nothing, as the map never holds a null
    // key.
    for (const VideoSession::Tile &tile : std::as_const(m_tiles))
        used.insert(tile.track.get());
    for (auto it = m_refs.begin(); it != m_refs.end();) {
        if (used.count(it->first)) {
            ++it;
            continue;
        }
        // Views may still hold it until they are rebuilt.
        it->second->deleteLater();
        // The entry goes at once though the object lingers, so `trackRef` can no longer hand it
        // out.
        it = m_refs.erase(it);
    }
}

VideoTrackRef *PiPTileModel::trackRef(int row) const
{
    if (row < 0 || row >= m_tiles.size())
        return nullptr;
    const auto found = m_refs.find(m_tiles.at(row).track.get());
    return found == m_refs.end() ? nullptr : found->second;
}

int PiPTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant PiPTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tiles.size())
        return {};
    const VideoSession::Tile &tile = m_tiles.at(index.row());
    switch (role) {
    case IdRole:
        return tile.id;
    case Qt::DisplayRole:
    case NameRole:
        return tile.name;
    case IsPublicRole:
        return tile.isPublic;
    case AskRole:
        return int(tile.ask);
    case ShowsConsentRole:
        return tile.ask != VideoSession::Ask::None;
    case OffersNotNowRole:
        // A paused tile shows the card without this choice.
        return tile.ask == VideoSession::Ask::Consent;
    case ConsentMessageRole:
        return tile.ask == VideoSession::Ask::None ? QString() : PiPTileTexts::consentMessage(tile);
    case SpokenLabelRole:
        return PiPTileTexts::spokenLabel(tile);
    case TrackRole:
        return QVariant::fromValue<QObject *>(trackRef(index.row()));
    case IsFirstRole:
        return index.row() == 0;
    case IsLastRole:
        return index.row() == m_tiles.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> PiPTileModel::roleNames() const
{
    return {
        {IdRole, "tileId"},
        {NameRole, "name"},
        {IsPublicRole, "isPublic"},
        {AskRole, "ask"},
        {ShowsConsentRole, "showsConsent"},
        {OffersNotNowRole, "offersNotNow"},
        {ConsentMessageRole, "consentMessage"},
        {SpokenLabelRole, "spokenLabel"},
        {TrackRole, "track"},
        {IsFirstRole, "isFirst"},
        {IsLastRole, "isLast"},
    };
}
