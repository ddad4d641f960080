#pragma once

// The polaroid sheet: one page of 800 by 1520 points without margins (the logo, four photo
// cells, the name in display capitals and three blocks of measurements, sizes and features),
// painted by one routine for the PDF file, the on-screen preview and the printer; and saving the
// file without overwriting anything.

#include "screens/personas/persona_record.h"

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <array>
#include <optional>

class QPainter;
class QPrinter;

namespace brivana::polaroid {

inline constexpr qreal kPageWidth = 800;
inline constexpr qreal kPageHeight = 1520;
// The dots per inch that the file and the preview are drawn at, as a printer's.
inline constexpr int kDeviceDpi = 1200;

// The first surname with its leading particles ("de la Cruz Pérez" gives "de la Cruz").
QString primerApellido(const QString &apellidos);
// The name printed on the sheet, in upper case; "MODELO" when there is none.
QString displayName(const PersonaRecord &persona);
// "Polaroid · " and the name: the screen's title and the document's.
QString sheetTitle(const QString &displayName);
// The name with every blank and "/" turned into "_", and "_polaroid.pdf".
QString fileName(const QString &displayName);
// The name line's size by its number of characters.
qreal nameSize(int characters);
// "-" for a missing or blank value, else the trimmed text.
QString dash(const PersonaRecord &persona, std::string_view key);

// What the page is drawn from beside the record.
struct Recursos {
    std::array<std::optional<QImage>, 4> fotos; // re-encoded once, decoded for drawing
    std::optional<QImage> logo;
    bool fuentes = false; // the four fonts are loaded; else Helvetica
};

// A fetched photo made ready for the sheet: decoded at the size its cell needs (never more),
// and re-encoded as JPEG at quality 92. None when the bytes are not an image.
std::optional<QImage> prepararFoto(const QByteArray &bytes);

// The page in page units (points) from (0, 0).
void paintPage(QPainter &painter, const PersonaRecord &persona, const Recursos &recursos);
// The page on a printer's page, whatever its resolution.
void printPage(QPrinter *printer, const PersonaRecord &persona, const Recursos &recursos);
// The whole one-page document.
QByteArray buildPdf(const PersonaRecord &persona, const Recursos &recursos);
const QPageLayout &polaroidFormat();

// The download folder, else the documents folder; none when neither can be found.
std::optional<QString> carpetaDestino();
struct Guardado {
    QString path;  // set on success
    QString error; // set on failure
};
// Writes the bytes as a new file in the folder: the name, or the name with "_1", "_2", ... before
// ".pdf" when taken. Never overwrites; a file left half-written is removed.
Guardado guardarNuevo(const QString &folder, const QString &fileName, const QByteArray &bytes);

} // namespace brivana::polaroid
