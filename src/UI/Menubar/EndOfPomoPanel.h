#pragma once

#include "UI/Menubar/Components/EndOfPomoCardModel.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

#include <optional>

class QQmlEngine;
struct EndOfPomoView;

// The window of the "Session complete" card: 300 pixels wide, as high as its content,
// above other windows and on every workspace (where the display is X11), shown without
// taking focus from what the user is doing. It takes focus when clicked, so Escape works
// once the user turns to it. Main thread only.
class EndOfPomoPanel : public QQuickWindow {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{300, 200};

    struct ScreenArea {
        QRect frame;
        QRect available;
    };

    EndOfPomoPanel(QQmlEngine &engine, const EndOfPomoView &view);
    ~EndOfPomoPanel() override;

    // Sizes the window to its content, centres it in `area` and shows it without
    // activating it.
    void showCentredIn(const QRect &area);

    EndOfPomoCardModel *model() const { return m_model; }
    QQuickItem *rootItem() const { return m_root; }
    QSize fittingSize() const;

    // The available area of the first screen whose frame holds the pointer, else the
    // primary screen's; none without screens.
    static std::optional<QRect> areaUnderPointer(QPoint pointer, const QList<ScreenArea> &screens,
                                                 std::optional<QRect> primaryAvailable);
    // The same over the session's screens and pointer.
    static std::optional<QRect> screenAreaUnderPointer();
    static QPoint centredOrigin(const QRect &area, QSize size);

private:
    QPointer<EndOfPomoCardModel> m_model;
    QPointer<QQuickItem> m_root;
};
