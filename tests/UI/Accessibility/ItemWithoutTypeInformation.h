#pragma once

#include <QQuickItem>

// An item as a library built without RTTI makes them (Qt WebEngine's are): its source file is
// compiled with -fno-rtti, and the class's virtual table, emitted there with its destructor,
// carries no type information. No Q_OBJECT: to Qt it is a QQuickItem.
class ItemWithoutTypeInformation : public QQuickItem {
public:
    explicit ItemWithoutTypeInformation(QQuickItem *parent = nullptr);
    ~ItemWithoutTypeInformation() override;
};
