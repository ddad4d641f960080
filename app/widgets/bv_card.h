#pragma once

// A surface box with an outline and rounded corners around one child. Given a tap callback it
// becomes interactive: hand cursor, a gold border and a shadow while hovered, an ink splash.

#include "theme/app_theme.h"

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace brivana {

class BvCard : public QWidget {
    Q_OBJECT
public:
    explicit BvCard(QWidget *child = nullptr, std::optional<QMargins> padding = std::nullopt,
                    std::function<void()> onTap = {}, int radius = AppMetrics::cardRadius,
                    QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    bool isInteractive() const { return bool(_onTap); }
    bool isHovered() const { return _hover; }
    // Drawn with the hover look because the keyboard brought the focus here.
    bool showsFocus() const { return _focusRing; }
    // 0 at rest, 1 fully hovered; animates between the two.
    qreal hoverProgress() const { return _hoverT; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _setHover(bool hover);
    void _animateHover();
    void _applyShadow();
    void _splashAt(const QPointF &center);
    void _releaseSplash();

    QWidget *_child = nullptr;
    std::function<void()> _onTap;
    int _radius;
    bool _hover = false;
    bool _focusRing = false;
    qreal _hoverT = 0;
    QVariantAnimation *_hoverAnimation = nullptr;
    QGraphicsDropShadowEffect *_shadow = nullptr;

    QPointF _splashCenter;
    qreal _splashRadius = 0;
    qreal _splashOpacity = 0;
    bool _pressed = false;
    QVariantAnimation *_splashGrow = nullptr;
    QVariantAnimation *_splashFade = nullptr;
};

} // namespace brivana
