#pragma once

// The castings section of the staff shell: the castings under four tabs by state, searched
// on the device, one casting's data in a sheet; administrators create, edit and delete.

#include "screens/castings/casting_record.h"
#include "ui/list_section.h"

#include <QCoro/QCoroTask>

#include <optional>

class QTabBar;

namespace brivana {

class CastingCardDelegate;

class CastingsScreen : public ui::ListSectionOf<casting::Indice> {
    Q_OBJECT

public:
    explicit CastingsScreen(QWidget *parent = nullptr);
    ~CastingsScreen() override;

    // The card painter and the tabs, for the tests.
    CastingCardDelegate *cardDelegate() const { return _delegate; }
    QTabBar *tabs() const { return _tab; }

protected:
    std::function<Index(const RecordList::Ptr &)> _indexer() const override;
    void _adoptIndex(const RecordList::Ptr &list) override;
    void _refresh() override;
    void _filter() override;
    bool _canCreate() const override;
    QList<MenuItem> _menuEntries(int row) override;

private:
    void _build();
    QCoro::Task<void> _load() { return load(); }
    QCoro::Task<void> _showDetalle(CastingRecord casting);
    QCoro::Task<void> _showCastingForm(std::optional<CastingRecord> casting = std::nullopt);
    QCoro::Task<void> _confirmDelete(CastingRecord casting);

    QTabBar *_tab = nullptr;
    CastingCardDelegate *_delegate = nullptr;
};

} // namespace brivana
