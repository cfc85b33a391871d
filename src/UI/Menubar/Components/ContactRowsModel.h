#pragma once

#include "UI/Menubar/Components/ContactRow.h"

#include <QAbstractListModel>
#include <QList>

// The friend rows the friends list shows, for its view. A row keeps its place and its
// delegate while what it shows changes; only the values that changed are announced, so a
// countdown's new text costs that text and nothing else of the row.
class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        NameRole,
        StatusTextRole,
        NamePrimaryRole,
        TimeLeftRole,
        CanJoinRole,
        // "dashed", "solid" or "ring".
        MarkRole,
        RingFractionRole,
        AccessibleNameRole,
        // ContactRow::spokenRole, as a QAccessible::Role value.
        SpokenRoleRole,
    };
    Q_ENUM(Role)

    explicit ContactRowsModel(QObject *parent = nullptr);

    // Rows past the common length are inserted or removed; rows in place are changed.
    void setRows(const QList<ContactRow> &rows);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString markName(ContactRow::Mark mark);

signals:
    void countChanged();

private:
    static QList<int> changedRoles(const ContactRow &before, const ContactRow &after);

    QList<ContactRow> m_rows;
};
