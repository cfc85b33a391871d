#pragma once

#include "UI/Menubar/EndOfPomo/EndOfPomoCardModel.h"
#include "UI/Menubar/EndOfPomo/FloatingCardWindow.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <optional>

class QQmlEngine;
struct EndOfPomoView;

// The window of the "Session complete" card: a floating card 300 pixels wide and as high as
// its content, centred on the screen the user works on. Escape works once the user has
// clicked it. Main thread only.
class EndOfPomoPanel : public FloatingCardWindow {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{300, 200};

    struct ScreenArea {
        QRect frame;
        QRect available;
    };

    EndOfPomoPanel(QQmlEngine &engine, const EndOfPomoView &view);

    // Sizes the window to its content, centres it in `area` and shows it without
    // activating it.
    void showCentredIn(const QRect &area);

    EndOfPomoCardModel *model() const { return m_model; }

    // The available area of the first screen whose frame holds the pointer, else the
    // primary screen's; none without screens.
    static std::optional<QRect> areaUnderPointer(QPoint pointer, const QList<ScreenArea> &screens,
                                                 std::optional<QRect> primaryAvailable);
    // The same over the session's screens and pointer.
    static std::optional<QRect> screenAreaUnderPointer();
    static QPoint centredOrigin(const QRect &area, QSize size);

private:
    QPointer<EndOfPomoCardModel> m_model;
};
