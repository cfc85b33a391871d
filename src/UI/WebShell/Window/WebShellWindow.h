#pragma once

#include <QWidget>

class QQuickItem;
class QQuickWidget;
class QWebEngineView;

// The web-app window's widget: a one-pixel hairline along the top, the web view below it
// and the status overlay laid over the web view with the same frame. Tells its owner when
// it is about to close.
class WebShellWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{1280, 820};
    static constexpr QSize kMinimumSize{720, 480};

    WebShellWindow(QWebEngineView *view, QQuickWidget *overlay, QWidget *parent = nullptr);

    QWebEngineView *view() const { return m_view; }
    QQuickWidget *overlay() const { return m_overlay; }
    // The overlay's root item, sized with the overlay.
    void setOverlayItem(QQuickItem *item);
    QQuickItem *overlayItem() const { return m_overlayItem; }

    // Window background and hairline from the current theme.
    void applyTheme();

signals:
    void closing();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void layoutChildren();

    QWidget *m_hairline;
    QWebEngineView *m_view;
    QQuickWidget *m_overlay;
    QQuickItem *m_overlayItem = nullptr;
};
