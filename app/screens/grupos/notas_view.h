#pragma once

// The grade editor of the academic record: one semester of three at a time, twelve grades, the
// area means and "PROMEDIO" as typed, and the save of the semester shown.

#include "screens/grupos/notas_reglas.h"

#include <QMap>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace brivana {

namespace academia {
class EstiloLabel;
}

class NotasView : public QWidget {
    Q_OBJECT
public:
    // `cargado` false: the record failed to load; the editor offers `onReintentar` in place
    // of a save, so empty fields never overwrite a semester.
    NotasView(qint64 estudianteId, notas::PorSemestre notas, bool cargado = true,
              std::function<void()> onReintentar = {}, QWidget *parent = nullptr);

    int semestre() const { return _semestre; }
    bool saving() const { return _saving; }
    const notas::PorSemestre &notasMap() const { return _notasMap; }

private:
    void _initControllers();
    void _onSemestreChange(int n);
    std::optional<double> _avg(const QString &area) const;
    std::optional<double> _avgAll() const;
    void _refrescar();
    QCoro::Task<void> _save();

    qint64 _estudianteId;
    int _semestre = 1;
    bool _saving = false;
    bool _cargado;
    std::function<void()> _onReintentar;
    QMap<QString, QList<QLineEdit *>> _ctrls;
    notas::PorSemestre _notasMap;

    QList<QPushButton *> _chips;
    QMap<QString, academia::EstiloLabel *> _promArea;
    QWidget *_promedioBox = nullptr;
    academia::EstiloLabel *_promedio = nullptr;
    QStackedWidget *_accion = nullptr;
    QPushButton *_guardar = nullptr;
};

} // namespace brivana
