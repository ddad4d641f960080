#pragma once

// The group detail's attendance tab: today's or the next class date, then the past class
// dates newest first, each with its attendance record or an offer to register it.

#include "services/json.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace brivana {

namespace academia {
class ListaPorPaginas;
}

class AsistenciasTab : public QWidget {
    Q_OBJECT
public:
    // `data`: the group detail's reply. `onRegistrar`: opens the attendance sheet on a date.
    AsistenciasTab(const json::Object &data, std::function<void(const QString &)> onRegistrar,
                   QWidget *parent = nullptr);

    // How many date cards are made so far; the rest follow as the list is scrolled.
    qsizetype cardsMade() const;

private:
    struct Fecha {
        QString fecha;
        bool registrada = false;
        QStringList presentes; // the record's, when there is one
    };
    QWidget *_tarjetaSinRegistro(const QString &fecha, const QString &hoy);
    QWidget *_tarjetaConRegistro(const QString &fecha, const QStringList &presentes);
    void _indexar(const json::Array &estudiantes);
    int _alturaLinea();

    std::function<void(const QString &)> _onRegistrar;
    // The students in the reply's order, and their names by id (the first of a repeated id).
    QList<Fecha> _fechas;
    academia::ListaPorPaginas *_paginas = nullptr;
    int _linea = 0;
    qint64 _total = 0;
    QStringList _ids;
    QStringList _nombres;
    QHash<QString, QString> _nombrePorId;
    QHash<QString, int> _cuantosPorId;
};

} // namespace brivana
