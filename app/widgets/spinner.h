#pragma once

// A small circular progress indicator: a turning arc, animated only while shown.

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace brivana {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 20, qreal stroke = 2.4, QWidget *parent = nullptr);
    // Default: the gold accent.
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _size;
    qreal _stroke;
    std::optional<QColor> _color;
    qreal _angle = 0;
    QVariantAnimation *_turn;
};

} // namespace brivana
