#pragma once

// The group detail's attendance tab: today's or the next class date, then the past class
// dates newest first, each with its attendance record or an offer to register it.

#include "services/json.h"

#include <QWidget>

#include <functional>

namespace brivana {

class AsistenciasTab : public QWidget {
    Q_OBJECT
public:
    // `data`: the group detail's reply. `onRegistrar`: opens the attendance sheet on a date.
    AsistenciasTab(const json::Object &data, std::function<void(const QString &)> onRegistrar,
                   QWidget *parent = nullptr);

private:
    QWidget *_tarjetaSinRegistro(const QString &fecha, const QString &hoy);
    QWidget *_tarjetaConRegistro(const QString &fecha, const json::Object &registro,
                                 const json::Array &estudiantes);

    std::function<void(const QString &)> _onRegistrar;
};

} // namespace brivana
