#include "screens/usuarios/usuarios_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

UsuariosScreen::UsuariosScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("usuariosScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Usuarios"), QStringLiteral("shield"));
}

} // namespace brivana
