/*
 * Defines a QQuickItem subclass's constructor, which passes on the parent, and its defaulted
 * destructor.
 */
#include "UI/Accessibility/ItemWithoutTypeInformation.h"

ItemWithoutTypeInformation::ItemWithoutTypeInformation(QQuickItem *parent)
    : QQuickItem(parent)
{
}

ItemWithoutTypeInformation::~ItemWithoutTypeInformation() = default;
