#pragma once

// The portal's "Mi Perfil" tab: the signed-in person edits their own record, with a floating
// bar that offers to save or discard while the form differs from what was loaded.

#include "services/form_encoding.h"
#include "services/json.h"

#include <QDate>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace brivana {

class BvTextField;
class Spinner;

// Telephone fields: only digits, "+" and white space stay, also of a paste.
void soloTelefonoEn(QLineEdit *edit);

class PortalPerfilScreen : public QWidget {
    Q_OBJECT

public:
    using OnSaved = std::function<QCoro::Task<void>()>;
    // Without a record the editor waits for `setPersona` and offers no save until then.
    // `onSaved` reloads the record; a failed load's "Reintentar" runs it too.
    PortalPerfilScreen(std::optional<json::Object> persona, OnSaved onSaved,
                       QWidget *parent = nullptr);
    ~PortalPerfilScreen() override;

    // Fills the form again from a newly loaded record; unsaved edits are dropped.
    void setPersona(json::Object persona);
    // The record could not be loaded: before any record arrived, the form gives way to a
    // notice with "Reintentar"; once one has, what is shown stays.
    void setCargaFallida();
    bool cargado() const { return _cargado; }

    bool dirty() const { return _dirty; }
    bool guardando() const { return _guardando; }
    bool esMenor() const { return _esMenor(); }
    QLineEdit *control(const QString &key) const;
    QWidget *saveBar() const { return _bar; }
    // The fields a save would send now, in order.
    Fields camposGuardado() const;
    // As picking a date in the date picker does.
    void elegirFechaNacimiento(const QDate &fecha);
    QCoro::Task<void> guardar() { return _guardar(); }
    void descartar() { _descartar(); }

signals:
    // A save ended (sent or stopped by a check).
    void guardadoTerminado();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Select {
        QString nombre; // snapshot key
        QStringList opciones;
        QString otroKey;
        QComboBox *box = nullptr;
        QWidget *otro = nullptr;
        std::optional<QString> sel;
    };

    void _populate();
    void _syncIdiomas();
    void _formatear(const QString &key, QString (*formatter)(const QString &));
    std::map<QString, QString> _snapshot() const;
    void _checkDirty();
    bool _esMenor() const;
    void _descartar();
    QCoro::Task<void> _guardar();
    QCoro::Task<void> _abrirCalendario();
    QString _valorSel(const Select &s) const;
    QString _t(const QString &key) const;
    void _set(const QString &key, const QString &value);
    void _snack(const QString &text);

    void _build();
    void _buildFallo();
    QCoro::Task<void> _reintentar();
    void _refresh();
    void _pintarFecha();
    void _placeBar();
    void _showBar(bool shown);
    QWidget *_field(const QString &key, const QString &hint = {}, bool soloTelefono = false);
    QWidget *_section(const QString &title);
    QWidget *_select(Select &s, const QString &label, const QString &otroLabel);
    QWidget *_toggleConTexto(const QString &title, QCheckBox **box, const QString &key,
                             const QString &label, QWidget **textField);
    QWidget *_header();

    json::Object _persona;
    OnSaved _onSaved;
    // A record was loaded: only then is a save offered.
    bool _cargado = false;
    std::map<QString, BvTextField *> _controllers;
    std::optional<QDate> _fechaNacimiento;
    QSet<QString> _idiomasSel;
    Select _pais, _ojos, _cabello, _piel, _parentesco;
    std::optional<QString> _tiempoSel;
    // The stored time availability, sent back while the person picks no other.
    QString _tiempoCargado;
    bool _tiempoTocado = false;
    bool _viajar = false;
    bool _conRestricciones = false;
    bool _conAlergias = false;
    bool _guardando = false;
    std::map<QString, QString> _guardado;
    bool _dirty = false;
    bool _filling = false;

    QWidget *_scroll = nullptr;
    QWidget *_fallo = nullptr;
    QPushButton *_reintentarButton = nullptr;
    QVBoxLayout *_headerSlot = nullptr;
    QWidget *_headerCard = nullptr;
    QLabel *_correo = nullptr;
    BvTextField *_fechaField = nullptr;
    QPushButton *_fechaButton = nullptr;
    QLineEdit *_fechaText = nullptr;
    QList<QPushButton *> _chips;
    QComboBox *_tiempoBox = nullptr;
    QCheckBox *_viajarBox = nullptr;
    QCheckBox *_restBox = nullptr;
    QCheckBox *_alerBox = nullptr;
    QWidget *_restField = nullptr;
    QWidget *_alerField = nullptr;
    QWidget *_acudiente = nullptr;
    QWidget *_bar = nullptr;
    QPushButton *_descartarButton = nullptr;
    QPushButton *_guardarButton = nullptr;
    Spinner *_guardandoSpinner = nullptr; // in place of the check while saving
    QVariantAnimation *_barAnim = nullptr;
    qreal _barShown = 0;
};

} // namespace brivana
