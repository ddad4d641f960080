#pragma once

// Small pieces the academy's tabs and sheets are built from: labels in a text style of the
// theme they are drawn in, a band of a theme colour, lists built as they are scrolled, and the
// today of the screens.

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QObject>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace brivana::academia {

using Estilo = std::function<TextStyle(const Palette &)>;
using Color = std::function<QColor(const Palette &)>;

// Plain text in a style worked out from the palette; follows theme changes.
class EstiloLabel : public QLabel {
public:
    EstiloLabel(const QString &text, Estilo estilo, QWidget *parent = nullptr);
    void setEstilo(Estilo estilo);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _aplicar();
    Estilo _estilo;
};

// A box filled with a colour of the palette.
class Banda : public QWidget {
public:
    explicit Banda(Color color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Color _color;
};

// Builds a long list's rows a page at a time into `col` (before its closing stretch) while
// less than two screens of rows are left below the view of `scroll`: a tab makes about what
// is in view, and the rest as it is scrolled to.
class ListaPorPaginas : public QObject {
public:
    ListaPorPaginas(QScrollArea *scroll, QVBoxLayout *col, qsizetype total, qsizetype pagina,
                    std::function<QWidget *(qsizetype)> crear, QObject *parent);
    qsizetype hechas() const { return _hechas; }

private:
    void _agregar();
    void _masSiHaceFalta();

    QScrollArea *_scroll;
    QVBoxLayout *_col;
    qsizetype _total;
    qsizetype _pagina;
    std::function<QWidget *(qsizetype)> _crear;
    qsizetype _hechas = 0;
    bool _pendiente = false;
};

// The band colour: the dark strip, or in the light theme `claro`.
QColor banda(const Palette &p, const QColor &claro);

// A centred, indeterminate progress bar.
QWidget *progreso(QWidget *parent = nullptr);

// The local date "yyyy-MM-dd"; a test may fix it.
QString hoy();
void fijarHoyParaPruebas(const QString &fecha);

} // namespace brivana::academia
