#pragma once

// The portal's "Inicio" section: a student's home (greeting, group, next class, attendance,
// profile completeness, the book strip of a student who is also a model), a model's book, or
// a welcome card for anybody else. Built from the shell's data; it sends nothing itself.

#include "services/json.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

namespace brivana::portal {

class InicioSection : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;

    InicioSection(Refresh onRefresh, std::function<void()> onEditarPerfil,
                  QWidget *parent = nullptr);

    // Builds the section anew from the shell's data.
    void setDatos(const json::Object &persona, const json::Object &academico,
                  const json::Array &book, const json::Array &polaroids, bool esEstudiante,
                  bool esModelo);

    // What is shown: "estudiante", "book" or "bienvenida" (tests, screenshots).
    QString vista() const { return _vista; }

private:
    QWidget *_inicioEstudiante(const json::Object &persona, const json::Object &academico,
                               const json::Array &book, bool esModelo);
    QWidget *_bienvenida(const json::Array &polaroids);

    Refresh _onRefresh;
    std::function<void()> _onEditarPerfil;
    QWidget *_contenido = nullptr;
    QString _vista;
};

} // namespace brivana::portal
