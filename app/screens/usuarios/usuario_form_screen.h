#pragma once

// The full-screen form in which an administrator creates a staff account (with an invitation
// mail or a password typed here) or edits one. Closes with true after a successful save.

#include "screens/usuarios/usuarios_datos.h"
#include "services/json.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brivana {

class BusyButton;
class BvTextField;
class ProgressSpinner;

class UsuarioFormScreen : public QWidget {
    Q_OBJECT

public:
    UsuarioFormScreen(std::optional<json::Object> usuario, RolesMap roles,
                      QWidget *parent = nullptr);
    ~UsuarioFormScreen() override;

    bool isSaving() const { return _saving; }
    QString errorText() const { return _error.value_or(QString()); }
    QString rol() const { return _rol.value_or(QString()); }
    // The save, as "Guardar", the main button and the password field's submit run it.
    QCoro::Task<void> save() { return _save(); }

private:
    bool _isEdit() const { return _usuario.has_value(); }
    QCoro::Task<void> _save();
    bool _validar();
    void _setError(std::optional<QString> error);
    void _setSaving(bool saving);
    void _setObscure(bool obscure);
    void _syncInvitar();
    void _restyle();
    QWidget *_sectionLabel(const QString &text);

    std::optional<json::Object> _usuario;
    RolesMap _roles;

    BvTextField *_nombreCampo = nullptr;
    BvTextField *_emailCampo = nullptr;
    BvTextField *_passwordCampo = nullptr;
    QLineEdit *_nombreCtrl = nullptr;
    QLineEdit *_emailCtrl = nullptr;
    QLineEdit *_passwordCtrl = nullptr;
    std::optional<QString> _rol;
    bool _saving = false;
    bool _obscure = true;
    bool _invitar = true;
    std::optional<QString> _error;

    QWidget *_errorBox = nullptr;
    QLabel *_errorIcon = nullptr;
    QLabel *_errorLabel = nullptr;
    QToolButton *_errorClose = nullptr;
    QComboBox *_rolCombo = nullptr;
    QCheckBox *_invitarSwitch = nullptr;
    QLabel *_invitarSub = nullptr;
    QToolButton *_eye = nullptr;
    QPushButton *_guardarBar = nullptr;
    ProgressSpinner *_barSpinner = nullptr;
    BusyButton *_mainButton = nullptr;
    QLabel *_nota = nullptr;
    QList<QLabel *> _overlines;
};

} // namespace brivana
