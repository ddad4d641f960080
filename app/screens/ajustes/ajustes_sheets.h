#pragma once

// The settings screen's bottom sheets: the password change, the profile and the avatar's.
// Each sheet's state is made anew at every opening; a reply that arrives after the sheet
// closed changes nothing on the screen.

#include <QColor>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brivana {

class BusyButton;
class BvTextField;

// The strength shown under a new password; none while it is empty.
struct FuerzaPassword {
    QString etiqueta;
    QColor color;
};
std::optional<FuerzaPassword> fuerzaPassword(const QString &password);

// The inline error of a sheet: an icon and the text in red.
class SheetError : public QWidget {
public:
    SheetError();
    void set(const std::optional<QString> &error);
    QString text() const;

private:
    QLabel *_icon;
    QLabel *_text;
};

class PasswordSheet : public QWidget {
    Q_OBJECT
public:
    // `onChanged` runs once the password was changed and the sheet closed.
    explicit PasswordSheet(std::function<void()> onChanged);

    QCoro::Task<void> guardar();
    QString errorText() const;
    bool isBusy() const { return _busy; }

private:
    void _sync();

    std::function<void()> _onChanged;
    QLineEdit *_actual;
    QLineEdit *_nueva;
    QLineEdit *_confirmar;
    QToolButton *_verActual;
    QToolButton *_verNueva;
    QWidget *_fuerza;
    QLabel *_fuerzaDot;
    QLabel *_fuerzaTexto;
    SheetError *_error;
    BusyButton *_guardar;
    QPushButton *_cancelar;
    bool _showActual = false;
    bool _showNueva = false;
    bool _busy = false;
};

class PerfilSheet : public QWidget {
    Q_OBJECT
public:
    // `onSaved` runs with the phone number saved, once the sheet closed.
    PerfilSheet(const QString &nombre, const QString &email, const QString &telefono,
                std::function<void(const QString &telefono)> onSaved);

    QCoro::Task<void> guardar();
    QString errorText() const;
    bool isBusy() const { return _busy; }
    // The e-mail field differs from the starting one (ignoring case and outer blanks).
    bool correoCambiado() const;

private:
    void _sync();

    std::function<void(const QString &)> _onSaved;
    QString _emailInicial;
    QLineEdit *_nombre;
    QLineEdit *_email;
    QLineEdit *_telefono;
    QLineEdit *_password;
    BvTextField *_passwordCampo;
    QLabel *_passwordNota;
    QToolButton *_verPassword;
    SheetError *_error;
    BusyButton *_guardar;
    QPushButton *_cancelar;
    bool _showPassword = false;
    bool _busy = false;
};

class AvatarSheet : public QWidget {
    Q_OBJECT
public:
    // `onCambiar` starts the upload once the sheet closed.
    explicit AvatarSheet(std::function<void()> onCambiar);
};

} // namespace brivana
