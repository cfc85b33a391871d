#pragma once

#include "Video/Session/VideoSession.h"

#include <QAbstractListModel>
#include <QList>

#include <map>
#include <memory>

class VideoTrackRef;

// The remote tiles of the video session for QML, in the session's order. Rows are
// inserted and removed as tiles come and go, and one VideoTrackRef stands for each track
// while it lasts, so a view re-attaches only when a tile's track was replaced.
class PiPTileModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsPublicRole,
        AskRole,
        ShowsConsentRole,
        OffersNotNowRole,
        ConsentMessageRole,
        SpokenLabelRole,
        TrackRole,
        IsFirstRole,
        IsLastRole,
    };

    explicit PiPTileModel(QObject *parent = nullptr);
    ~PiPTileModel() override;

    void setTiles(const QList<VideoSession::Tile> &tiles);
    const QList<VideoSession::Tile> &tiles() const { return m_tiles; }
    VideoTrackRef *trackRef(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    VideoTrackRef *refFor(const std::shared_ptr<VideoTrackHandle> &track);
    void dropUnusedRefs();

    QList<VideoSession::Tile> m_tiles;
    std::map<const VideoTrackHandle *, VideoTrackRef *> m_refs;
};
