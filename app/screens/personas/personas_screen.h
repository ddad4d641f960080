#pragma once

// The people registry's section of the staff shell: every person in one grid, shown from
// memory or the cache at once and refreshed from the server, searched and filtered on the
// device.

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;

namespace brivana {

class BvSearchBar;
class PersonaCardDelegate;
class PersonasFiltrosBar;

namespace ui {
class RecordListModel;
}

class PersonasScreen : public ui::ListSection {
    Q_OBJECT

public:
    explicit PersonasScreen(QWidget *parent = nullptr);
    ~PersonasScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // The grid's rows and the card painter, for the tests and the benchmarks.
    ui::RecordListModel *model() const { return _model; }
    PersonaCardDelegate *cardDelegate() const { return _delegate; }
    bool seleccionada(qint64 id) const { return _seleccion.contains(id); }
    // Opens the options menu of a row, as its button does.
    void openMenu(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

    std::function<Derived(const RecordList::Ptr &)> _deriver() const override;
    void _adopt(RecordList::Ptr list, Derived derived) override;
    void _refresh() override;

private:
    static bool _canCreate();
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
    void _showMenu(int row, const QPoint &at);
    void _onTap(int row);
    void _onLongPress(int row);

    void _build();
    void _restyle();
    void _refreshSelection();
    // What depends on the rows shown: the count line, the empty state, the body.
    void _refreshRows();
    // Runs `f` from the event loop, so a button may be rebuilt by what it starts.
    void _later(std::function<void()> f);

    // Keys of the list read once, for filtering, sorting and the sheet's counts.
    std::shared_ptr<const PersonasIndice> _indice;
    BvSearchBar *_searchCtrl = nullptr;
    PersonasFiltro _filtro;
    QList<boost::json::object> _grupos;
    bool _seleccionando = false;
    QSet<qint64> _seleccion;
    bool _wide = false;
    int _selectButtonMode = -1; // the look the select button has now

    ui::RecordListModel *_model = nullptr;
    PersonaCardDelegate *_delegate = nullptr;
    QPushButton *_selectButton = nullptr;
    QPushButton *_createButton = nullptr;
    PersonasFiltrosBar *_filtrosBar = nullptr;
    QFrame *_selectionBar = nullptr;
    QBoxLayout *_selectionLayout = nullptr;
    QLabel *_selectionCount = nullptr;
    QPushButton *_todosButton = nullptr;
    QPushButton *_retirarButton = nullptr;
    QPushButton *_asignarButton = nullptr;
};

} // namespace brivana
