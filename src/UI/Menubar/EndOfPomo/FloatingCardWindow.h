#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;

// A floating card: a frameless window above other windows that hosts one QML card and is
// shown without taking the keyboard from what the user is doing, on every workspace where
// the display is X11. A click gives it focus, so the card's keys work once the user turns
// to it. Main thread only.
class FloatingCardWindow : public QQuickWindow {
    Q_OBJECT
public:
    ~FloatingCardWindow() override;

    QQuickItem *rootItem() const { return m_root; }
    // The card's own size; the window's default size when the card could not be made.
    QSize fittingSize() const;

protected:
    explicit FloatingCardWindow(QSize defaultSize);

    // Makes the card from `url` with `properties` and the window's theme (as "theme"), and
    // follows its height. A card that cannot be made is logged as `what`.
    void loadCard(QQmlEngine &engine, const QUrl &url, QVariantMap properties, const QString &what);
    // Shows the window at `frame` without activating it.
    void showFloating(const QRect &frame);

private:
    QSize m_defaultSize;
    QPointer<QQuickItem> m_root;
};
