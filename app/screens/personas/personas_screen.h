#pragma once

// The people registry's section of the staff shell: every person in one grid, shown from
// the cache at once and refreshed from the server, searched and filtered on the device.

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"
#include "ui/refresh_tick.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brivana {

class BvSearchBar;
class PersonasFiltrosBar;
class PersonasGrid;

namespace ui {
class PullToRefresh;
}

class PersonasScreen : public QWidget {
    Q_OBJECT

public:
    explicit PersonasScreen(QWidget *parent = nullptr);
    ~PersonasScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static qint64 _idDe(const PersonaRecord &p);
    static bool _canCreate();
    static bool _canAssign();
    static bool _canDelete();

    QCoro::Task<void> _loadCachedThenFresh();
    QCoro::Task<void> _load(QString q = {});
    QCoro::Task<void> _loadGrupos();
    void _onExternalRefresh();
    // Takes a list and its index as the people shown.
    void _adoptar(QList<PersonaRecord> personas, std::shared_ptr<const PersonasIndice> indice);
    void _applyFilters();
    void _onSearch(const QString &texto);
    void _setFiltro(const PersonasFiltro &filtro);
    QCoro::Task<void> _abrirFiltros();
    QCoro::Task<void> _openForm(std::optional<PersonaRecord> persona = std::nullopt);
    QCoro::Task<void> _openDetalle(PersonaRecord persona);
    QCoro::Task<void> _confirmDelete(PersonaRecord persona);
    QCoro::Task<void> _asignar(QList<PersonaRecord> personas);
    QCoro::Task<void> _retirar(QList<PersonaRecord> personas);
    void _toggleSeleccion(const PersonaRecord &p);
    void _salirSeleccion();
    void _toggleTodos();
    // Something is shown and every shown person is selected.
    bool _todosVisiblesSeleccionados() const;
    QList<PersonaRecord> _seleccionadas() const;

    void _build();
    void _rebuild();
    void _rebuildGrid();
    // Runs `f` from the event loop, so a card or button may be rebuilt by what it starts.
    void _later(std::function<void()> f);

    QList<PersonaRecord> _personas;
    QList<PersonaRecord> _visibles;
    // Keys of `_personas` read once per list, for filtering, sorting and the sheet's counts.
    std::shared_ptr<const PersonasIndice> _indice;
    bool _loading = true;
    BvSearchBar *_searchCtrl = nullptr;
    PersonasFiltro _filtro;
    QList<boost::json::object> _grupos;
    bool _seleccionando = false;
    QSet<qint64> _seleccion;

    // Loads overlap; only the newest one's reply is applied.
    quint64 _loadSeq = 0;
    bool _wide = false;
    bool _restyling = false;

    QFrame *_header = nullptr;
    QLabel *_subtitle = nullptr;
    QPushButton *_selectButton = nullptr;
    QPushButton *_createButton = nullptr;
    PersonasFiltrosBar *_filtrosBar = nullptr;
    QLabel *_countLabel = nullptr;
    QStackedWidget *_body = nullptr;
    QScrollArea *_scroll = nullptr;
    PersonasGrid *_grid = nullptr;
    ui::PullToRefresh *_pull = nullptr;
    QWidget *_emptyHost = nullptr;
    QFrame *_selectionBar = nullptr;
    QBoxLayout *_selectionLayout = nullptr;
    QLabel *_selectionCount = nullptr;
    QPushButton *_todosButton = nullptr;
    QPushButton *_retirarButton = nullptr;
    QPushButton *_asignarButton = nullptr;
};

} // namespace brivana
