// The weekday helpers and the person-data helpers over any text.

#include "utils/dias_semana.h"
#include "utils/persona_opciones.h"

#include <cstdint>
#include <cstdlib>

using namespace brivana;

// Aborts only on a broken property of the parsed days; a crash in a helper is the other way a run
// fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Malformed UTF-8 becomes replacement characters, so every input still gives a usable QString.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList dias = parseDiasSemana(text);
    for (const QString &d : dias)
        if (!kDiasSemana.contains(d))
            std::abort();
    // Writing and reading back keeps the set.
    const QString written = formatDiasSemana(dias);
    // Only the counts are compared: a lost day aborts, a changed order does not.
    if (parseDiasSemana(written).size() != dias.size())
        std::abort();
    fechaCoincideConDias(text, dias);
    fechaCoincideConDias(text, kDiasSemana);

    matchOpcion(kDiasSemana, text);
    matchOpcion({text, QStringLiteral("Azules"), QString()}, text);
    normalizarRed(text, QStringLiteral("https://www.instagram.com/"));
    esCorreoValido(text);
    formatPeso(text);
    formatEstatura(text);
    return 0;
}
