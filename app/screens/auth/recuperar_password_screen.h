#pragma once

// Choosing a new password with the 6-digit code the server mails: the e-mail, the code and
// the new password, one step at a time. Serves staff and portal accounts, and the staff
// invitation, which opens at the code step because the invitation mail already holds a code.
// The route is popped with the account's e-mail after a successful change.

#include "services/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTimer;

namespace brivana {

class BvTextField;

class RecuperarPasswordScreen : public QWidget {
    Q_OBJECT

public:
    RecuperarPasswordScreen(bool modoPortal, bool modoInvitacion,
                            std::optional<QString> correoInicial, QWidget *parent = nullptr);
    ~RecuperarPasswordScreen() override;

    bool modoPortal() const { return _modoPortal; }
    bool modoInvitacion() const { return _modoInvitacion; }
    int paso() const { return _paso; }
    bool loading() const { return _loading; }
    int cuenta() const { return _cuenta; }

    // The countdown ticks once a second; tests and screenshots slow it down or stop it and
    // move it on by hand.
    void setCountdownInterval(std::chrono::milliseconds interval);
    // Runs `ticks` ticks of a running countdown at once.
    void advanceCountdown(int ticks = 1);

    // A state to show without a server (screenshots).
    struct Preview {
        int paso = 0;
        QString email;
        QString codigo;
        QString password;
        QString repetir;
        std::optional<QString> error;
        std::optional<QString> info;
        int cuenta = 0;
        bool loading = false;
    };
    void preview(const Preview &state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    class BotonCarga;
    class IndicadorPasos;
    class MedidorFuerza;
    class Mensajes;

    QString _email() const;
    bool _emailValido() const;

    QCoro::Task<json::Object> _solicitar();
    QCoro::Task<json::Object> _verificar(QString codigo);
    QCoro::Task<json::Object> _cambiar(QString codigo, QString password);

    // A check failed before any request: the red box says why.
    void _fallar(const QString &texto);
    // A request starts: loading, the red box closed.
    void _empezar();

    QCoro::Task<void> _enviarCodigo(bool reenvio = false);
    void _iniciarCuenta();
    void _tick();
    void _cancelarCuenta();
    QCoro::Task<void> _validarCodigo();
    QCoro::Task<void> _guardar();

    void _codigoEditado(const QString &text);
    // Brings every part of the screen in line with the state.
    void _refrescar();
    void _enfocarPaso();

    QWidget *_appBar();
    QWidget *_vistaCorreo();
    QWidget *_vistaCodigo();
    QWidget *_vistaPassword();
    BotonCarga *_boton(const QString &label, const QString &name);

    const bool _modoPortal;
    const bool _modoInvitacion;

    BvTextField *_emailCampo = nullptr;
    BvTextField *_codigoCampo = nullptr;
    BvTextField *_passwordCampo = nullptr;
    BvTextField *_repetirCampo = nullptr;
    QLineEdit *_emailCtrl = nullptr;
    QLineEdit *_codigoCtrl = nullptr;
    QLineEdit *_passwordCtrl = nullptr;
    QLineEdit *_repetirCtrl = nullptr;
    int _paso = 0;
    bool _loading = false;
    bool _obscure = true;
    std::optional<QString> _error;
    std::optional<QString> _info;
    int _cuenta = 0;
    QPointer<QTimer> _timer;

    std::chrono::milliseconds _tickInterval{1000};
    QString _codigoPrevio;
    int _pasoEnfocado = -1;

    IndicadorPasos *_pasos = nullptr;
    QWidget *_vistas[3] = {};
    QLabel *_codigoTexto = nullptr;
    BotonCarga *_botones[3] = {};
    QPushButton *_cambiarCorreo = nullptr;
    QPushButton *_reenviar = nullptr;
    QToolButton *_verPassword = nullptr;
    MedidorFuerza *_fuerza = nullptr;
    Mensajes *_mensajes = nullptr;
};

} // namespace brivana
