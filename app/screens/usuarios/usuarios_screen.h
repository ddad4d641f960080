#pragma once

// The staff accounts section of the staff shell, for administrators: every account in a grid
// of cards, shown from the cache at once and refreshed from the server, searched on the
// device; accounts are created and edited in the user form, invitations re-sent and accounts
// deleted from each card's menu. Anyone else sees a lock.

#include "screens/usuarios/usuarios_datos.h"
#include "ui/list_section.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace brivana {

class BvSearchBar;
class UsuarioCardDelegate;

namespace ui {
class RecordListModel;
}

class UsuariosScreen : public ui::ListSection {
    Q_OBJECT

public:
    explicit UsuariosScreen(QWidget *parent = nullptr);
    ~UsuariosScreen() override;

    // For the tests and the screenshots.
    ui::RecordListModel *model() const { return _model; }
    UsuarioCardDelegate *cardDelegate() const { return _delegate; }
    const RolesMap &roles() const { return _roles; }
    bool isLocked() const;
    // Opens the options menu of a row, as its button does.
    void openMenu(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

    std::function<Derived(const RecordList::Ptr &)> _deriver() const override;
    void _adopt(RecordList::Ptr list, Derived derived) override;
    void _refresh() override;

private:
    QCoro::Task<void> _load() { return load(); }
    void _onSearch(const QString &texto);
    QCoro::Task<void> _openForm(std::optional<json::Object> usuario = std::nullopt);
    QCoro::Task<void> _reenviarInvitacion(json::Object usuario);
    QCoro::Task<void> _confirmDelete(json::Object usuario);
    void _showMenu(int row, const QPoint &at);

    void _build();
    void _restyle();
    void _syncLock();
    void _refreshRows();
    void _later(std::function<void()> f);

    std::shared_ptr<const UsuariosDatos> _datos;
    RolesMap _roles;
    bool _wide = false;

    BvSearchBar *_search = nullptr;
    QLabel *_overline = nullptr;
    QPushButton *_createButton = nullptr;
    ui::RecordListModel *_model = nullptr;
    UsuarioCardDelegate *_delegate = nullptr;
    QWidget *_lock = nullptr;
};

} // namespace brivana
