#pragma once

// The strip above the people grid: the search field, "Filtros" with its badge, the sort
// menu and the chips of the active criteria. It keeps no filter of its own: it shows the
// one it is given (setFiltro) and reports every change through its callbacks.

#include "screens/personas/personas_filtro.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace brivana {

class BvSearchBar;

class PersonasFiltrosBar : public QWidget {
    Q_OBJECT
public:
    using OnSearch = std::function<void(const QString &)>;
    using OnFiltro = std::function<void(const PersonasFiltro &)>;
    using OnOpen = std::function<void()>;

    // `grupos` are GrupoRecord maps (only `id` and `nombre` are read); `inset` is the
    // horizontal margin on both sides.
    PersonasFiltrosBar(const PersonasFiltro &filtro, const QList<boost::json::object> &grupos,
                       OnSearch onSearch, OnFiltro onFiltro, OnOpen onOpen, int inset,
                       QWidget *parent = nullptr);

    // Shows another filter (the bar is rebuilt from it; the search text is not touched).
    void setFiltro(const PersonasFiltro &filtro);
    void setGrupos(const QList<boost::json::object> &grupos);
    void setInset(int inset);
    const PersonasFiltro &filtro() const { return _filtro; }

    // The search field; its text is the people list's search text.
    BvSearchBar *searchBar() const { return _search; }

    // Window widths from this one up show everything on one row.
    static constexpr int kUnaFila = 560;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _relayout();
    void _rebuildChips();
    void _syncButton();

    PersonasFiltro _filtro;
    // The order button and the chips show `_filtro` (set once setFiltro has run).
    bool _mostrado = false;
    QHash<qint64, QString> _nombresGrupo;
    OnSearch _onSearch;
    OnFiltro _onFiltro;
    OnOpen _onOpen;
    int _inset;
    bool _unaFila = true;

    BvSearchBar *_search;
    QPushButton *_filtros;
    QLabel *_badge;
    QWidget *_orden;
    QGridLayout *_fila;
    QWidget *_botones;
    QWidget *_chips;
    QPointer<QWidget> _watchedWindow;
};

// Group id (whole number of the text form of `id`, -1 when it does not parse) to the text
// form of `nombre`.
QHash<qint64, QString> nombresDeGrupos(const QList<boost::json::object> &grupos);
// The whole number in the text form of a group's `id`, or -1.
qint64 idDeGrupo(const boost::json::object &grupo);

} // namespace brivana
