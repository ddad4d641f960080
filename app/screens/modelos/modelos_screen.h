#pragma once

// The models section of the staff shell: every person whose roles hold "modelo", as a grid
// of portrait cards, shown from memory or the cache at once and refreshed from the server,
// narrowed by four chips and a search on the device.

#include "screens/modelos/modelos_filtro.h"
#include "ui/list_section.h"
#include "ui/refresh_tick.h"

#include <QCoro/QCoroTask>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace brivana {

class ModeloCardDelegate;

class ModelosScreen : public ui::ListSectionOf<modelos::Indice> {
    Q_OBJECT

public:
    explicit ModelosScreen(QWidget *parent = nullptr);
    ~ModelosScreen() override;

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    // For the tests and the benchmarks.
    ModeloCardDelegate *cardDelegate() const { return _delegate; }
    const QString &filtro() const { return _filtro; }
    QAbstractButton *chip(const QString &key) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    std::function<RecordList::Ptr(const std::optional<HttpReply> &)> _replyReader() const override;
    std::function<Index(const RecordList::Ptr &)> _indexer() const override;
    void _adoptIndex(const RecordList::Ptr &list) override;
    void _refresh() override;
    bool _canCreate() const override;
    void _filter() override;

private:
    QCoro::Task<void> _load() { return load(); }
    void _build();
    void _restyle();
    void _setFilter(const QString &key);
    void _ajustarFilas();
    QCoro::Task<void> _crearModelo();
    QCoro::Task<void> _openDetalle(json::Object persona);

    QString _filtro = QStringLiteral("todos");
    QLabel *_titulo = nullptr;
    QLabel *_total = nullptr;
    QScrollArea *_chipsArea = nullptr;
    QList<QAbstractButton *> _chips;
    ModeloCardDelegate *_delegate = nullptr;
};

} // namespace brivana
