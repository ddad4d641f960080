#pragma once

// The sheet in which an administrator creates or edits a group. It saves by itself: the save
// button is disabled while the request runs, a refused or failed save keeps the sheet open
// with what was typed and shows the message.

#include "screens/grupos/grupos_reglas.h"
#include "screens/grupos/grupos_sheet.h"

#include <QHash>
#include <QPointer>

#include <optional>

#include <QCoro/QCoroTask>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brivana {

class BvTextField;

class GrupoFormSheet : public GruposSheet {
    Q_OBJECT
public:
    explicit GrupoFormSheet(const std::optional<json::Object> &grupo, QWidget *parent = nullptr);

    const grupos::GrupoForm &form() const { return _form; }
    bool guardando() const { return _guardando; }

private:
    QCoro::Task<void> _guardar();
    void _toggleDia(const QString &dia);
    void _refreshDias();
    void _setGuardando(bool on);

    grupos::GrupoForm _form;
    bool _guardando = false;
    BvTextField *_nombre = nullptr;
    QComboBox *_calendario = nullptr;
    QComboBox *_semestre = nullptr;
    QHash<QString, QPushButton *> _chips;
    QLabel *_nota = nullptr;
    BvTextField *_fechaInicio = nullptr;
    QCheckBox *_graduado = nullptr;
    QPushButton *_guardarButton = nullptr;
    QPushButton *_cancelarButton = nullptr;
};

// Opens the sheet and completes with the message of a successful save; none when the sheet
// was closed otherwise (a save answered after it was closed included).
QCoro::Task<std::optional<QString>> mostrarGrupoForm(QWidget *context,
                                                     std::optional<json::Object> grupo);

} // namespace brivana
