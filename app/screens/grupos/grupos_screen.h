#pragma once

// The groups section of the staff shell: the active and the graduated groups in two tabs over
// one grid of tiles; a tile opens the group's detail, administrators create, edit and delete
// groups.

#include "services/json.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QList>

#include <optional>

#include <QCoro/QCoroTask>

class QTabBar;
class QAbstractItemDelegate;

namespace brivana {

// Positions into the list of the active and the graduated groups, with the active groups'
// number of students; worked out on a worker for each new list.
struct GruposIndice {
    QList<qsizetype> activos;
    QList<qsizetype> graduados;
    qint64 estudiantes = 0;
};

class GruposScreen : public ui::ListSectionOf<GruposIndice> {
    Q_OBJECT

public:
    explicit GruposScreen(QWidget *parent = nullptr);
    ~GruposScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // What the tests read and drive.
    QTabBar *tabs() const { return _tabs; }
    QAbstractItemDelegate *tileDelegate() const;

protected:
    std::function<Index(const RecordList::Ptr &)> _indexer() const override;
    void _adoptIndex(const RecordList::Ptr &list) override;
    void _refresh() override;
    bool _canCreate() const override;
    QList<MenuItem> _menuEntries(int row) override;

private:
    static bool _puedeCrear();
    static bool _canDelete();

    QCoro::Task<void> _load() { return load(); }
    QCoro::Task<void> _confirmDelete(json::Object grupo);
    QCoro::Task<void> _showGrupoForm(std::optional<json::Object> grupo = std::nullopt);
    QCoro::Task<void> _abrirDetalle(json::Object grupo);
    void _build();
    void _refreshRows();

    QAbstractItemDelegate *_delegate = nullptr;
    QTabBar *_tabs = nullptr;
    QWidget *_tabsRow = nullptr;
};

} // namespace brivana
