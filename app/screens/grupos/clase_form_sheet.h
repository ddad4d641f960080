#pragma once

// The sheet in which an administrator creates or edits a class of a calendar. It saves by
// itself: the save button is disabled while the request runs, a refused or failed save keeps
// the sheet open with its values and shows the message.

#include "screens/grupos/grupos_reglas.h"
#include "screens/grupos/grupos_sheet.h"

#include <optional>

#include <QCoro/QCoroTask>

class QComboBox;
class QPushButton;

namespace brivana {

class BvTextField;

class ClaseFormSheet : public GruposSheet {
    Q_OBJECT
public:
    ClaseFormSheet(const std::optional<json::Object> &clase, const json::Object &grupo,
                   QWidget *parent = nullptr);

    const grupos::ClaseForm &form() const { return _form; }
    bool guardando() const { return _guardando; }
    // The picker's first and last dates, and where it opens for a date text.
    static QDate primeraFecha();
    static QDate ultimaFecha();
    static QDate fechaInicialPicker(const QString &fecha);
    // Sets the date as a picked one does.
    void elegirFecha(const QDate &fecha);

private:
    QCoro::Task<void> _guardar();
    QCoro::Task<void> _abrirPicker();

    grupos::ClaseForm _form;
    bool _guardando = false;
    QComboBox *_calendario = nullptr;
    QComboBox *_enfoque = nullptr;
    QPushButton *_fecha = nullptr;
    BvTextField *_numero = nullptr;
    BvTextField *_semestre = nullptr;
    BvTextField *_titulo = nullptr;
    QPushButton *_guardarButton = nullptr;
};

// Opens the sheet and completes with the message of a successful save ("Clase creada" or
// "Clase actualizada"); none when it was closed otherwise.
QCoro::Task<std::optional<QString>>
mostrarClaseForm(QWidget *context, std::optional<json::Object> clase, json::Object grupo);

} // namespace brivana
