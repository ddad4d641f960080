#pragma once

// The portal's home for a signed-in student or model: one load of four portal reads at once
// (the person, the academic summary and both photo lists), five sections kept alive behind a
// bottom bar, the role tests and the sign-out.

#include "services/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QStackedWidget;
class QToolButton;

namespace brivana {

class PortalPerfilScreen;

namespace portal {
class GaleriaBrutalista;
class InicioSection;
} // namespace portal

class PortalShell : public QWidget {
    Q_OBJECT

public:
    explicit PortalShell(QWidget *parent = nullptr);

    int tab() const { return _tab; }
    void setTab(int tab);
    bool isLoading() const { return _loading; }
    const json::Object &persona() const { return _persona; }
    const json::Object &academico() const { return _academico; }
    const json::Array &polaroids() const { return _polaroids; }
    const json::Array &book() const { return _book; }

    // The role tests, from the person, the stored session and the academic reply or the book.
    bool esEstudiante() const;
    bool esModelo() const;

    static constexpr int kSecciones = 5;

signals:
    // A load's results were applied.
    void loaded();
    // A load's `me` failed: nothing was applied.
    void loadFailed();

private:
    QCoro::Task<void> _loadAll();
    void _apply();
    QCoro::Task<void> _reintentar();
    void _logout();
    void _backToLogin();

    int _tab = 0;
    bool _loading = true;
    // The first load failed; sections 0, 1 and 3 offer a retry.
    bool _fallo = false;
    json::Object _persona;
    json::Object _academico;
    json::Array _polaroids;
    json::Array _book;

    QLabel *_title;
    QStackedWidget *_body;
    QStackedLayout *_inicioStack;
    QStackedLayout *_perfilStack;
    QStackedLayout *_galeriaStack;
    portal::InicioSection *_inicio;
    PortalPerfilScreen *_perfil;
    portal::GaleriaBrutalista *_galeria;
    QList<QToolButton *> _destinos;
};

} // namespace brivana
