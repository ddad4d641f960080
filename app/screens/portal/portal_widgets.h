#pragma once

// Small pieces the portal's sections share: a text in a style taken from the theme it is
// drawn in, the gold-barred group label, a photo tile and the sideways photo strip.

#include "services/json.h"
#include "theme/app_text.h"
#include "ui/network_image.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace brivana::portal {

using EstiloDe = std::function<TextStyle(const Palette &)>;

// Plain text in a style worked out from the palette at each paint, wrapped to its width.
class Texto : public QWidget {
    Q_OBJECT
public:
    Texto(const QString &text, EstiloDe estilo, Qt::Alignment alignment = Qt::AlignLeft,
          int maxLines = 0, QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextStyle _style() const;

    QString _text;
    EstiloDe _estilo;
    Qt::Alignment _alignment;
    int _maxLines;
};

// A gold bar 18 by 2, 10 pixels of space, the text in the overline style.
QWidget *etiquetaGrupo(const QString &text);

// A photo cropped to fill, with an optional border; a tap opens it in the viewer.
class FotoTile : public ui::NetworkImage {
    Q_OBJECT
public:
    FotoTile(const QString &url, qreal borde, std::function<QColor(const Palette &)> colorBorde,
             QWidget *parent = nullptr);

    QString url() const { return _url; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _url;
    qreal _borde;
    std::function<QColor(const Palette &)> _colorBorde;
};

// 150 pixels high, scrolling sideways: one tile per photo, 8 apart, 0.75 wide per unit high.
QWidget *tiraFotos(const json::Array &fotos, qreal borde,
                   std::function<QColor(const Palette &)> colorBorde);

// The photo at `url` whole in a zoomable, pannable view; nothing for an empty address.
void verFotoPortal(QWidget *context, const QString &url);

// The `url` of a photo record as text ("" when missing).
QString urlDe(const json::Object &foto);

} // namespace brivana::portal
