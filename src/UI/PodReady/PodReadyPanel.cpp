/*
 * Shows the pod ready card in a floating window and lets the user drag it. A press that no item of
 * the card has grabbed starts a system move, or, where the platform refuses one, a drag by hand
 * through the move and release handlers. Either way the position changes end up in one place that
 * reports the new frame.
 */
#include "UI/PodReady/PodReadyPanel.h"

#include "UI/PodReady/PodReadyCardContent.h"

#include <QMouseEvent>

PodReadyPanel::PodReadyPanel(QQmlEngine &engine, PodReadyCheck &check, std::function<QDateTime()> now,
                             Scheduler repeating)
    : FloatingCardWindow(kDefaultSize)
    , m_content(new PodReadyCardContent(check, std::move(now), std::move(repeating), this))
{
    loadCard(engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/PodReadyCard.qml")),
             {{QStringLiteral("content"), QVariant::fromValue<QObject *>(m_content)}},
             QStringLiteral("pod ready card"));
    // Moves by the window manager (a system move) arrive as position changes.
    const auto reportMove = [this] {
        // Position changes during showAt, or while the window is hidden, are not the user's and
        // must not be reported as moves.
        if (m_placed && isVisible())
            emit moved(geometry());
    };
    connect(this, &QWindow::xChanged, this, reportMove);
    connect(this, &QWindow::yChanged, this, reportMove);
}

void PodReadyPanel::showAt(QPoint origin)
{
    m_placed = false;
    showFloating(QRect(origin, fittingSize()));
    m_placed = true;
}

void PodReadyPanel::mousePressEvent(QMouseEvent *event)
{
    QQuickWindow::mousePressEvent(event);
    // The base class has delivered the press by now, so a grabber means that an item, such as a
    // button, took it.
    if (event->button() != Qt::LeftButton || event->exclusiveGrabber(event->point(0)))
        return;
    // Nothing on the card took the press: the user takes hold of the card itself.
    if (startSystemMove())
        return;
    // With the window at (400, 250), a press at (500, 300) stores (100, 50); moving the pointer to
    // (520, 310) then puts the window at (420, 260).
    m_dragOffset = event->globalPosition().toPoint() - position();
    event->accept();
}

void PodReadyPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        setPosition(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QQuickWindow::mouseMoveEvent(event);
}

void PodReadyPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragOffset && event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
        event->accept();
        return;
    }
    QQuickWindow::mouseReleaseEvent(event);
}
