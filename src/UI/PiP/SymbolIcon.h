#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QQuickPaintedItem>
#include <QString>

// One of the application's own symbols ("video.fill", "chevron.left", …), drawn in one
// colour at the item's size. Painted in C++ so that it looks the same under every scene
// graph renderer, the software one included.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // Where the drawing of `name` lives in the resources.
    static QString resourcePath(const QString &name);
    // Whether `name` has a drawing.
    static bool exists(const QString &name);
    // The symbol in `color` on clear, in the largest square that fits `size`, at that
    // pixel ratio; null for a name without a drawing.
    static QImage render(const QString &name, const QColor &color, QSizeF size, qreal devicePixelRatio);

signals:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = Qt::white;
};
