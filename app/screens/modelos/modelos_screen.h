#pragma once

// The models section of the staff shell: every person whose roles hold "modelo", as a grid
// of portrait cards, shown from memory or the cache at once and refreshed from the server,
// narrowed by four chips and a search on the device.

#include "screens/modelos/modelos_filtro.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QCoro/QCoroTask>

#include <memory>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brivana {

class BvSearchBar;
class ModeloCardDelegate;

namespace ui {
class RecordListModel;
}

class ModelosScreen : public ui::ListSection {
    Q_OBJECT

public:
    explicit ModelosScreen(QWidget *parent = nullptr);
    ~ModelosScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // For the tests and the benchmarks.
    ui::RecordListModel *model() const { return _model; }
    ModeloCardDelegate *cardDelegate() const { return _delegate; }
    const QString &filtro() const { return _filter; }
    QAbstractButton *chip(const QString &key) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    std::function<Derived(const RecordList::Ptr &)> _deriver() const override;
    void _adopt(RecordList::Ptr list, Derived derived) override;
    void _refresh() override;

private:
    static bool _canManage();
    QCoro::Task<void> _load() { return load(); }
    void _build();
    void _restyle();
    void _applyFilters();
    void _setFilter(const QString &key);
    void _refreshRows();
    void _ajustarFilas();
    QCoro::Task<void> _crearModelo();
    QCoro::Task<void> _openDetalle(json::Object persona);

    std::shared_ptr<const modelos::Indice> _indice;
    QString _filter = QStringLiteral("todos");
    bool _wide = false;
    BvSearchBar *_search = nullptr;
    QLabel *_titulo = nullptr;
    QLabel *_total = nullptr;
    QPushButton *_createButton = nullptr;
    QScrollArea *_chipsArea = nullptr;
    QList<QAbstractButton *> _chips;
    ui::RecordListModel *_model = nullptr;
    ModeloCardDelegate *_delegate = nullptr;
};

} // namespace brivana
