#pragma once

// A small pill label. Without colours of its own it takes the theme's neutral pill.

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace brivana {

class BvBadge : public QWidget {
    Q_OBJECT
public:
    explicit BvBadge(const QString &text, std::optional<QColor> background = std::nullopt,
                     std::optional<QColor> foreground = std::nullopt, QWidget *parent = nullptr);

    QString text() const { return _text; }
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    // New colours, e.g. those of a theme just installed; nullopt is the neutral pill's.
    void setColors(std::optional<QColor> background, std::optional<QColor> foreground);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The size and the drawing of one badge, for a widget that paints many itself.
    static QSize sizeFor(const QString &text);
    static QList<QSize> sizesFor(const QStringList &texts);
    static void paint(QPainter &painter, const QRectF &pill, const QString &text,
                      const QColor &background, const QColor &foreground);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    std::optional<QColor> _background;
    std::optional<QColor> _foreground;
};

} // namespace brivana
