#pragma once

// Registering a group's attendance for one class date: the sheet with its date list, one check
// row per student, "Todos", "Ninguno" and the save.

#include "services/json.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brivana {

struct RegistroAsistencia {
    json::Object data;  // the group detail's reply
    json::Object grupo; // the group map the detail was opened with
    std::function<void(const QString &)> showSnack;
    std::function<void()> reload; // after a successful save
};

// Runs the checks, opens the sheet on its first date and returns at once. The callbacks run
// only while `context` exists.
void mostrarRegistrarAsistencia(QWidget *context, RegistroAsistencia registro,
                                std::optional<QString> fechaFija = std::nullopt);

} // namespace brivana
