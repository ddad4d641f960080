#pragma once

// The bottom-sheet form that creates a casting or edits one. It saves by itself and closes
// with the server's message after a good save; a refused save keeps it open as typed.

#include "screens/castings/casting_record.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace brivana {

class BvTextField;

class CastingFormSheet : public QWidget {
    Q_OBJECT
public:
    explicit CastingFormSheet(std::optional<CastingRecord> casting, QWidget *parent = nullptr);

    bool editando() const { return _casting.has_value(); }
    casting::Formulario formulario() const;
    QPushButton *saveButton() const { return _save; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // No layout of its own: the sheet's height is this widget's, not its content's.
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> _guardar();
    void _ajustarDescripcion();
    BvTextField *_campo(const QString &label, const char *name, const char *key);

    std::optional<CastingRecord> _casting;
    QWidget *_content = nullptr;
    QScrollArea *_scroll = nullptr;
    BvTextField *_titulo = nullptr;
    QPlainTextEdit *_descripcion = nullptr;
    BvTextField *_fecha = nullptr;
    BvTextField *_desde = nullptr;
    BvTextField *_hasta = nullptr;
    BvTextField *_ciudad = nullptr;
    BvTextField *_lugar = nullptr;
    BvTextField *_cupos = nullptr;
    QComboBox *_estado = nullptr;
    QComboBox *_tipo = nullptr;
    QStringList _estados;
    QStringList _tipos;
    QPushButton *_save = nullptr;
};

} // namespace brivana
