#pragma once

// The full-screen form in which staff create a person or edit every field of one, filled from
// the record it is given and then from the full record, and saved in one post.

#include "screens/personas/persona_record.h"
#include "services/form_encoding.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace brivana {

class BvTextField;
class StyledLabel;

namespace detail {

// The 40 fields of a save, its roles and the token, in the query form with "name=" for an empty
// value: `roles[]` once per role, `csrf` last.
QByteArray cuerpoGuardarPersona(const Fields &campos, const QStringList &roles,
                                const QString &token);

// The text the form's error banner and snack bar show for a failed save.
struct MensajeGuardado {
    QString banner;
    QString snack;
};
MensajeGuardado mensajeFalloGuardado(int status, const QByteArray &body);

} // namespace detail

class PersonaFormScreen : public QWidget {
    Q_OBJECT

public:
    explicit PersonaFormScreen(std::optional<PersonaRecord> persona = std::nullopt,
                               QWidget *parent = nullptr);
    ~PersonaFormScreen() override;

    bool isEditing() const { return _isEdit(); }
    bool loadingFull() const { return _loadingFull; }
    bool saving() const { return _saving; }
    QString errorText() const { return _error.value_or(QString()); }
    // The 40 fields a save would send now, in order (the checks and the token apart).
    Fields camposGuardado() const;
    QStringList rolesGuardado() const;
    // As picking a date in the date picker does.
    void elegirFechaNacimiento(const QDate &fecha);
    QCoro::Task<void> guardar() { return _save(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The groups list and the full record have both been dealt with (tests, screenshots).
    void cargado();

private:
    bool _isEdit() const { return _persona.has_value(); }
    // A save is offered once the record being edited has been read.
    bool _puedeGuardar() const { return !_loadingFull && !_cargaFallida; }

    void _populate(const PersonaRecord &p);
    void _parseCamposInteligentes();
    QCoro::Task<void> _loadGrupos();
    QCoro::Task<void> _loadFull();
    void _syncIdiomas();
    void _applyPesoFormat();
    void _applyEstaturaFormat();
    QCoro::Task<void> _save();
    QCoro::Task<void> _abrirCalendario();

    void _build();
    QWidget *_sectionTitle(const QString &title);
    BvTextField *_field(const QString &key, const QString &label, bool soloTelefono = false);
    QWidget *_pair(QWidget *a, QWidget *b);
    QWidget *_opcionField(const QString &key, const QString &label, const QStringList &opciones,
                          bool *otro);
    QWidget *_buildTipoIdDropdown();
    QWidget *_buildPaisDropdown();
    QWidget *_buildDispTiempoDropdown();
    QWidget *_buildDatePicker();
    QWidget *_buildIdiomasChips();
    QWidget *_buildErrorBanner();
    void _showCargaFallida();
    QWidget *_switchTile(const QString &title, const QString &subtitle, QCheckBox **box,
                         StyledLabel **subtitleLabel = nullptr);
    QWidget *_labeled(const QString &label, QWidget *control);
    QWidget *_inCard(QWidget *content);
    void _refresh();
    void _refreshGrupos();
    void _refreshOpciones();
    QLineEdit *_ctrl(const QString &key) const;
    QString _t(const QString &key) const;
    void _setText(const QString &key, const QString &value);
    void _checkDone();

    std::optional<PersonaRecord> _persona;
    // What the form was filled from (the given record, then the full record merged over it).
    PersonaRecord _cargado;

    bool _saving = false;
    bool _loadingGrupos = false;
    QList<boost::json::object> _gruposOfrecidos;
    QList<boost::json::object> _gruposTodos;
    std::map<QString, BvTextField *> _fields;
    bool _menor = false;
    bool _otroOjos = false;
    bool _otroCabello = false;
    bool _otroPiel = false;
    bool _otroParentesco = false;
    QSet<QString> _idiomasElegidos;
    bool _tieneRestricciones = false;
    bool _tieneAlergias = false;
    bool _disponibleViajar = false;
    QString _division = QStringLiteral("Mujer");
    bool _newFace = false;
    bool _estudiante = false;
    bool _modelo = false;
    std::optional<int> _grupo;
    bool _loadingFull = false;
    bool _cargaFallida = false;
    QString _cargaError;
    std::optional<QString> _tipoIdSel;
    std::optional<QString> _paisSel;
    std::optional<QString> _dispTiempoSel;
    std::optional<QDate> _fechaNacimiento;
    std::optional<QString> _error;
    // Fields whose loaded value a save sends back unless the user changed them.
    QSet<QString> _tocados;
    bool _gruposDone = false;
    bool _fullDone = false;

    QStackedWidget *_stack = nullptr;
    QPushButton *_topSave = nullptr;
    QWidget *_topProgress = nullptr;
    QPushButton *_footSave = nullptr;
    QWidget *_banner = nullptr;
    QWidget *_fallaPage = nullptr;
    QLabel *_bannerText = nullptr;
    QLabel *_titleLabel = nullptr;
    QComboBox *_tipoIdBox = nullptr;
    QComboBox *_paisBox = nullptr;
    QComboBox *_dispBox = nullptr;
    QComboBox *_divisionBox = nullptr;
    QComboBox *_grupoBox = nullptr;
    QWidget *_grupoCard = nullptr;
    QWidget *_grupoProgress = nullptr;
    QPushButton *_fechaButton = nullptr;
    QLabel *_fechaText = nullptr;
    QCheckBox *_estudianteBox = nullptr;
    QCheckBox *_modeloBox = nullptr;
    QCheckBox *_viajarBox = nullptr;
    QCheckBox *_restriccionesBox = nullptr;
    QCheckBox *_alergiasBox = nullptr;
    QCheckBox *_newFaceBox = nullptr;
    QCheckBox *_menorBox = nullptr;
    StyledLabel *_menorSubtitle = nullptr;
    QWidget *_restriccionesField = nullptr;
    QWidget *_alergiasField = nullptr;
    QWidget *_acudienteSection = nullptr;
    QList<QPushButton *> _chips;
    struct Opcion {
        QString key;
        QStringList opciones;
        bool *otro;
        QComboBox *box;
        QWidget *cual;
    };
    QList<Opcion> _opciones;
};

} // namespace brivana
