#pragma once

// The groups section of the staff shell: the active and the graduated groups in two tabs over
// one grid of tiles; a tile opens the group's detail, administrators create, edit and delete
// groups.

#include "services/json.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QList>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QPushButton;
class QTabBar;
class QAbstractItemDelegate;

namespace brivana {

namespace ui {
class RecordListModel;
}

class GruposScreen : public ui::ListSection {
    Q_OBJECT

public:
    explicit GruposScreen(QWidget *parent = nullptr);
    ~GruposScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // What the tests read and drive.
    ui::RecordListModel *model() const { return _model; }
    QTabBar *tabs() const { return _tabs; }
    QAbstractItemDelegate *tileDelegate() const;
    // Opens the options menu of a row, as its button does.
    void openMenu(int row);

    // Positions into the list of the active and the graduated groups, with the active groups'
    // number of students; worked out on a worker for each new list.
    struct Indice {
        QList<qsizetype> activos;
        QList<qsizetype> graduados;
        qint64 estudiantes = 0;
    };

protected:
    void resizeEvent(QResizeEvent *event) override;

    std::function<Derived(const RecordList::Ptr &)> _deriver() const override;
    void _adopt(RecordList::Ptr list, Derived derived) override;
    void _refresh() override;

private:
    static bool _canCreate();
    static bool _canDelete();

    QCoro::Task<void> _load() { return load(); }
    QCoro::Task<void> _confirmDelete(json::Object grupo);
    QCoro::Task<void> _showGrupoForm(std::optional<json::Object> grupo = std::nullopt);
    QCoro::Task<void> _abrirDetalle(json::Object grupo);
    void _showMenu(int row, const QPoint &at);
    void _build();
    void _restyle();
    void _refreshRows();
    void _later(std::function<void()> f);

    std::shared_ptr<const Indice> _indice;
    bool _wide = false;
    ui::RecordListModel *_model = nullptr;
    QAbstractItemDelegate *_delegate = nullptr;
    QTabBar *_tabs = nullptr;
    QWidget *_tabsRow = nullptr;
    QPushButton *_createButton = nullptr;
};

} // namespace brivana
