#pragma once

// One casting's full data in a bottom sheet that opens at 60 % of the window's height and
// is dragged (or scrolled) between 40 % and 90 %.

#include "screens/castings/casting_record.h"

#include <QWidget>

class QScrollArea;

namespace brivana {

class CastingDetalleSheet : public QWidget {
    Q_OBJECT
public:
    explicit CastingDetalleSheet(const CastingRecord &casting, QWidget *parent = nullptr);

    // The sheet's share of the window's height.
    qreal fraccion() const { return _fraccion; }
    void setFraccion(qreal f);

    static constexpr qreal kInicial = 0.6;
    static constexpr qreal kMinima = 0.4;
    static constexpr qreal kMaxima = 0.9;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // No layout of its own: the sheet's height is this widget's, not its content's.
    void resizeEvent(QResizeEvent *event) override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int _alturaVentana() const;

    qreal _fraccion = kInicial;
    QScrollArea *_scroll = nullptr;
    qreal _pressY = -1;
    qreal _pressFraccion = 0;
};

} // namespace brivana
