#pragma once

// The castings section of the staff shell: the castings under four tabs by state, searched
// on the device, one casting's data in a sheet; administrators create, edit and delete.

#include "screens/castings/casting_record.h"
#include "ui/list_section.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QPushButton;
class QTabBar;

namespace brivana {

class BvSearchBar;
class CastingCardDelegate;

namespace ui {
class RecordListModel;
}

class CastingsScreen : public ui::ListSection {
    Q_OBJECT

public:
    explicit CastingsScreen(QWidget *parent = nullptr);
    ~CastingsScreen() override;

    // The grid's rows and the card painter, for the tests.
    ui::RecordListModel *model() const { return _model; }
    CastingCardDelegate *cardDelegate() const { return _delegate; }
    QTabBar *tabs() const { return _tab; }

    QCoro::Task<void> _load() { return load(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    std::function<Derived(const RecordList::Ptr &)> _deriver() const override;
    void _adopt(RecordList::Ptr list, Derived derived) override;
    void _refresh() override;

private:
    static bool _canManage();
    void _build();
    void _restyle();
    void _filter();
    void _placeFab();
    void _onTap(int row);
    void _onLongPress(int row);
    QCoro::Task<void> _showDetalle(CastingRecord casting);
    QCoro::Task<void> _showMenu(CastingRecord casting);
    QCoro::Task<void> _showCastingForm(std::optional<CastingRecord> casting = std::nullopt);
    QCoro::Task<void> _confirmDelete(CastingRecord casting);

    std::shared_ptr<const casting::Indice> _indice;
    QTabBar *_tab = nullptr;
    BvSearchBar *_search = nullptr;
    QPushButton *_fab = nullptr;
    ui::RecordListModel *_model = nullptr;
    CastingCardDelegate *_delegate = nullptr;
};

} // namespace brivana
