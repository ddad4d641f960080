#pragma once

// The staff accounts section of the staff shell, for administrators: every account in a grid
// of cards, shown from the cache at once and refreshed from the server, searched on the
// device; accounts are created and edited in the user form, invitations re-sent and accounts
// deleted from each card's menu. Anyone else sees a lock.

#include "screens/usuarios/usuarios_datos.h"
#include "ui/list_section.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;

namespace brivana {

class UsuarioCardDelegate;

class UsuariosScreen : public ui::ListSectionOf<UsuariosDatos> {
    Q_OBJECT

public:
    explicit UsuariosScreen(QWidget *parent = nullptr);
    ~UsuariosScreen() override;

    // For the tests and the screenshots.
    UsuarioCardDelegate *cardDelegate() const { return _delegate; }
    const RolesMap &roles() const { return _roles; }
    bool isLocked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

    std::function<RecordList::Ptr(const std::optional<HttpReply> &)> _replyReader() const override;
    std::function<RecordList::Ptr(const QString &)> _cacheReader() const override;
    std::function<void(const QString &, RecordList::Ptr)> _cacheWriter() const override;
    std::function<Index(const RecordList::Ptr &)> _indexer() const override;
    void _adoptIndex(const RecordList::Ptr &list) override;
    void _refresh() override;
    void _filter() override;
    QList<MenuItem> _menuEntries(int row) override;

private:
    QCoro::Task<void> _load() { return load(); }
    QCoro::Task<void> _openForm(std::optional<json::Object> usuario = std::nullopt);
    QCoro::Task<void> _reenviarInvitacion(json::Object usuario);
    QCoro::Task<void> _confirmDelete(json::Object usuario);

    void _build();
    void _restyle();
    void _syncLock();

    RolesMap _roles;

    QLabel *_overline = nullptr;
    UsuarioCardDelegate *_delegate = nullptr;
    QWidget *_lock = nullptr;
};

} // namespace brivana
