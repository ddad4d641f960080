#pragma once

// The portal's "Más" section: the theme, the password change, help and contact, the account
// deletion, the sign-out and the version.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace brivana::portal {

// The help contacts: settings of the application, the demo's values when unset.
struct Contacto {
    QString correo;   // the academy's support address
    QString sitioWeb; // an https address
    QString ciudad;
};
Contacto contactoPortal();

class MasSection : public QWidget {
    Q_OBJECT
public:
    explicit MasSection(std::function<void()> onLogout, QWidget *parent = nullptr);

    // Each completes when its dialog or sheet has closed.
    QCoro::Task<void> cambiarPassword();
    QCoro::Task<void> ayuda();
    QCoro::Task<void> eliminarCuenta();

private:
    void _sincronizarTema();

    std::function<void()> _onLogout;
    QAbstractButton *_claro;
    QAbstractButton *_oscuro;
};

} // namespace brivana::portal
