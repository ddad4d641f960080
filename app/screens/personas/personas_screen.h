#pragma once

// The people registry's section of the staff shell: every person in one grid, shown from
// memory or the cache at once and refreshed from the server, searched and filtered on the
// device.

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace brivana {

class BvSearchBar;
class PersonaCardDelegate;
class PersonasFiltrosBar;
struct PersonasPreparada;

class PersonasScreen : public ui::ListSectionOf<PersonasPreparada> {
    Q_OBJECT

public:
    explicit PersonasScreen(QWidget *parent = nullptr);
    ~PersonasScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // Starts reading the cached list and its kept index on a section worker, for the first
    // section made afterwards; dropAhead lets it go unused (no shell is shown).
    static void readAhead();
    static void dropAhead();
    static bool readingAhead();

    // The card painter, for the tests and the benchmarks.
    PersonaCardDelegate *cardDelegate() const { return _delegate; }
    bool seleccionada(qint64 id) const { return _seleccion.contains(id); }

protected:
    std::function<Index(const RecordList::Ptr &)> _indexer() const override;
    void _adoptIndex(const RecordList::Ptr &list) override;
    std::function<std::pair<RecordList::Ptr, Derived>(const QString &name)>
    _cacheLoader() const override;
    void _refresh() override;
    bool _canCreate() const override;
    QList<MenuItem> _menuEntries(int row) override;

private:
    static bool _puedeCrear();
    static bool _canAssign();
    static bool _canDelete();

    QCoro::Task<void> _load() { return load(); }
    QCoro::Task<void> _loadGrupos();
    void _applyFilters();
    void _onSearch(const QString &texto);
    void _setFiltro(const PersonasFiltro &filtro);
    QCoro::Task<void> _abrirFiltros();
    QCoro::Task<void> _openForm(std::optional<PersonaRecord> persona = std::nullopt);
    QCoro::Task<void> _openDetalle(PersonaRecord persona);
    QCoro::Task<void> _confirmDelete(PersonaRecord persona);
    QCoro::Task<void> _asignar(QList<PersonaRecord> personas);
    QCoro::Task<void> _retirar(QList<PersonaRecord> personas);
    void _toggleSeleccion(qint64 id, int row);
    void _salirSeleccion();
    void _toggleTodos();
    // Something is shown and every shown person is selected.
    bool _todosVisiblesSeleccionados() const;
    QList<PersonaRecord> _seleccionadas() const;
    qint64 _idDeFila(int row) const;
    // The index of the people shown; none before the first list.
    const PersonasIndice *_personas() const;
    void _onTap(int row);
    void _onLongPress(int row);

    void _build();
    void _restyle();
    void _refreshSelection();
    // What depends on the rows shown: the count line, the empty state, the body.
    void _refreshRows();

    // The filters sheet, made ahead a moment after the list or the groups change and after
    // each opening, so that "Filtros" only shows it.
    QTimer *_prepararTimer = nullptr;
    QPointer<QWidget> _filtrosPreparados;
    BvSearchBar *_searchCtrl = nullptr;
    PersonasFiltro _filtro;
    QList<boost::json::object> _grupos;
    bool _seleccionando = false;
    QSet<qint64> _seleccion;
    int _selectButtonMode = -1; // the look the select button has now

    PersonaCardDelegate *_delegate = nullptr;
    QPushButton *_selectButton = nullptr;
    PersonasFiltrosBar *_filtrosBar = nullptr;
    QFrame *_selectionBar = nullptr;
    QBoxLayout *_selectionLayout = nullptr;
    QLabel *_selectionCount = nullptr;
    QPushButton *_todosButton = nullptr;
    QPushButton *_retirarButton = nullptr;
    QPushButton *_asignarButton = nullptr;
};

} // namespace brivana
