/*
 * Holds the rows a view draws and turns a new list into narrow change signals. setRows() compares
 * it with the stored rows place by place, asks changedRoles() what differs, then grows or shrinks
 * the tail. data() and roleNames() hand the same fields to the view, so a new field needs an entry
 * in all three places.
 */
#include "UI/Menubar/Components/ContactRowsModel.h"

#include <algorithm>

ContactRowsModel::ContactRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString ContactRowsModel::markName(ContactRow::Mark mark)
{
    switch (mark) {
    case ContactRow::Mark::Dashed:
        return QStringLiteral("dashed");
    case ContactRow::Mark::Solid:
        return QStringLiteral("solid");
    case ContactRow::Mark::Ring:
        // Falls to the return after the switch, so every path yields a string.
        break;
    }
    return QStringLiteral("ring");
}

// An empty result makes setRows() skip the row without storing it, so a field not compared here
// would stay stale in m_rows.
QList<int> ContactRowsModel::changedRoles(const ContactRow &before, const ContactRow &after)
{
    QList<int> roles;
    if (before.id != after.id)
        roles.append(ContactIdRole);
    if (before.name != after.name)
        roles.append(NameRole);
    if (before.statusText != after.statusText)
        roles.append(StatusTextRole);
    if (before.namePrimary != after.namePrimary)
        roles.append(NamePrimaryRole);
    if (before.timeLeft != after.timeLeft)
        roles.append(TimeLeftRole);
    if (before.canJoin != after.canJoin)
        roles.append(CanJoinRole);
    if (before.spokenRole() != after.spokenRole())
        roles.append(SpokenRoleRole);
    if (before.mark != after.mark)
        roles.append(MarkRole);
    if (before.ringFraction != after.ringFraction)
        roles.append(RingFractionRole);
    if (before.accessibleName != after.accessibleName)
        roles.append(AccessibleNameRole);
    return roles;
}

void ContactRowsModel::setRows(const QList<ContactRow> &rows)
{
    // Rows are matched by position, not by id: a friend who moves up one place appears there as a
    // changed id, name and so on.
    const qsizetype common = std::min(rows.size(), m_rows.size());
    for (qsizetype row = 0; row < common; ++row) {
        const QList<int> roles = changedRoles(m_rows[row], rows[row]);
        if (roles.isEmpty())
            continue;
        // Stored before the signal, because a view reads data() back in response to it.
        m_rows[row] = rows[row];
        emit dataChanged(index(int(row)), index(int(row)), roles);
    }
    if (rows.size() > m_rows.size()) {
        // With 1 row stored and 3 given, rows 1 to 2 are inserted; both ends are inclusive and are
        // taken before m_rows grows.
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(rows.size() - 1));
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
        emit countChanged();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows(QModelIndex(), int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
        emit countChanged();
    }
}

int ContactRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactRowsModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid or out-of-range index before it is used to subscript m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ContactRow &row = m_rows[index.row()];
    switch (role) {
    case ContactIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case StatusTextRole:
        return row.statusText;
    case NamePrimaryRole:
        return row.namePrimary;
    case TimeLeftRole:
        return row.timeLeft;
    case CanJoinRole:
        return row.canJoin;
    case MarkRole:
        return markName(row.mark);
    case RingFractionRole:
        return row.ringFraction;
    case AccessibleNameRole:
        return row.accessibleName;
    case SpokenRoleRole:
        return int(row.spokenRole());
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactRowsModel::roleNames() const
{
    return {
        {ContactIdRole, "contactId"},
        {NameRole, "name"},
        {StatusTextRole, "statusText"},
        {NamePrimaryRole, "namePrimary"},
        {TimeLeftRole, "timeLeft"},
        {CanJoinRole, "canJoin"},
        {MarkRole, "mark"},
        {RingFractionRole, "ringFraction"},
        {AccessibleNameRole, "accessibleName"},
        {SpokenRoleRole, "spokenRole"},
    };
}
