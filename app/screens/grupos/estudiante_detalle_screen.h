#pragma once

// One student's academic record in one group: the attendance figure, the dates the student was
// present, and the grade editor.

#include "services/json.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QStackedWidget;
class QTabBar;

namespace brivana {

class EstudianteDetalleScreen : public QWidget {
    Q_OBJECT
public:
    EstudianteDetalleScreen(qint64 estudianteId, qint64 grupoFichaId, const QString &nombre,
                            QWidget *parent = nullptr);

    qint64 estudianteId() const { return _estudianteId; }
    qint64 grupoFichaId() const { return _grupoFichaId; }
    QString nombre() const { return _nombre; }
    bool isLoading() const { return _loading; }

private:
    QCoro::Task<void> _load();
    void _build();
    QWidget *_headerStat();
    QWidget *_asistenciasView();

    qint64 _estudianteId;
    qint64 _grupoFichaId;
    QString _nombre;
    bool _loading = true;
    bool _cargado = false; // a good reply has arrived
    int _carga = 0;        // the newest load; only its reply counts
    json::Object _data;

    QTabBar *_tab = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_contenido = nullptr;
    QStackedWidget *_paginas = nullptr;
};

// Pushes the academic record on the navigator of `from` (the students tab, the grades tab and the
// person detail open it so); nothing without a navigator.
void abrirEstudianteDetalle(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                            const QString &nombre);

} // namespace brivana
