/*
 * Lays out a one-page photo sheet of a person, with logo, four photos, name and measurements, and
 * draws it as PDF bytes or on a printer. All drawing goes through paintPage in page units;
 * buildPdf and printPage only scale their painter to those units, so both give the same layout.
 * The texts are measured first and the photo grid takes the height they leave. Other functions
 * here turn raw photo bytes into images of a fitting size, derive the name and file name, and save
 * the bytes without overwriting a file.
 */
#include "screens/personas/polaroid_pdf.h"

#include "services/json.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>

namespace brivana::polaroid {

namespace {

constexpr qreal kPadLeft = 52, kPadTop = 48, kPadRight = 52, kPadBottom = 50;
constexpr qreal kUsable = kPageWidth - kPadLeft - kPadRight; // 696
constexpr qreal kLogoBox = 110, kGapLogo = 36, kGapGrid = 28, kGapName = 24, kRule = 1.5,
                kGapRule = 20, kCellGap = 8, kBlockGap = 24;
// 344 units: half of the 696 usable ones after taking off the gap of 8.
constexpr qreal kCellWidth = (kUsable - kCellGap) / 2;
// Pixels per point of a prepared photo: 144 dpi, enough for the sheet's print size.
constexpr qreal kPhotoScale = 2;
// A cell is never taller than this (the grid's height with the shortest name line).
constexpr qreal kMaxCellHeight = 560;
constexpr int kJpegQuality = 92;
// Bounds the search for a free name, so guardarNuevo ends with an error instead of looping on.
constexpr int kMaxCollisions = 100000;

// Words that do not end a surname by themselves; kept in lower case because primerApellido lowers
// each word before looking it up.
const QStringList kParticulas = {"de", "del", "la",  "las", "los", "san", "santa",
                                 "da", "das", "dos", "van", "von", "y"};

// fromRgba keeps the alpha of the value, which the plain QColor constructor would ignore.
QColor rgb(QRgb c)
{
    return QColor::fromRgba(c);
}

// Fonts are set in points; `k` makes one point one unit of the page however many dots per inch
// the device has (the PDF writer 72, a printer 1200), the painter's scale doing the rest.
qreal pointScale(const QPainter &p)
{
    // At 1200 dpi the factor is 72 / 1200 = 0.06, so an 80 point font is set at 4.8 points. That
    // is 80 device pixels, hence 80 page units once the painter's scale applies.
    const int dpi = p.device() ? p.device()->logicalDpiY() : 72;
    return dpi > 0 ? 72.0 / dpi : 1.0;
}

// Measured for the painter's own device; screen metrics could differ from what is drawn there.
QFontMetricsF metrics(const QPainter &p, const QFont &f)
{
    return QFontMetricsF(f, p.device());
}

// What one unit of absolute letter spacing adds to each glyph on the painter's device, in page
// units. Qt multiplies it by the device's whole multiples of 96 dpi (none below 96), so the
// spacing is set from what the device really adds.
qreal spacingUnit(const QPainter &p, QFont f)
{
    static const QString probe = QStringLiteral("HHHHHHHHHH");
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // The same ten letters are measured with spacing 0 and then 1. If the width grows by 120, one
    // unit adds 12 to each glyph. The font is a copy, so the caller's spacing is untouched.
    const qreal plain = metrics(p, f).horizontalAdvance(probe);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return (metrics(p, f).horizontalAdvance(probe) - plain) / qreal(probe.size());
}

// `spacing` is in page units on every device.
QFont pdfFont(const QPainter &p, const Recursos &r, const QString &family, int weight, qreal size,
              qreal spacing)
{
    QFont f(r.fuentes ? family : AppFonts::printFallback);
    f.setWeight(QFont::Weight(weight));
    f.setPointSizeF(size * pointScale(p));
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0) {
        // Measured once the size is set. Where one unit adds 12, a wanted spacing of 4 is set as 4
        // / 12; a unit of 0 cannot be divided by, and the spacing is then left out.
        const qreal unit = spacingUnit(p, f);
        f.setLetterSpacing(QFont::AbsoluteSpacing, unit > 0 ? spacing / unit : 0);
    }
    return f;
}

struct Bloque {
    QString titulo;
    QStringList lineas;
};

// blockHeight reckons with three lines in a block and paintPage with three blocks across, so a
// change here has to be made there too.
QList<Bloque> bloques(const PersonaRecord &p)
{
    return {{QStringLiteral("MEDIDAS:"),
             {QStringLiteral("PECHO: ") + dash(p, "talla_pecho") + QStringLiteral(" CM"),
              QStringLiteral("CINTURA: ") + dash(p, "talla_cintura") + QStringLiteral(" CM"),
              QStringLiteral("CADERA: ") + dash(p, "talla_cadera") + QStringLiteral(" CM")}},
            {QStringLiteral("TALLAS:"),
             {QStringLiteral("CAMISA: ") + dash(p, "talla_camisa"),
              QStringLiteral("PANTALÓN: ") + dash(p, "talla_pantalon"),
              QStringLiteral("CALZADO: ") + dash(p, "talla_calzado")}},
            {QStringLiteral("RASGOS:"),
             {QStringLiteral("OJOS: ") + dash(p, "color_ojos").toUpper(),
              QStringLiteral("CABELLO: ") + dash(p, "color_cabello").toUpper(),
              QStringLiteral("ALTURA: ") + dash(p, "estatura")}}};
}

// A stat block's height: the title, 6, and three lines 6.75 apart.
qreal blockHeight(const QPainter &p, const Recursos &r)
{
    const QFontMetricsF title = metrics(
        p, pdfFont(p, r, AppFonts::print, QFont::Black, AppTextSize::polaroidStatTitle, 1.8));
    const QFontMetricsF line =
        metrics(p, pdfFont(p, r, AppFonts::print, QFont::Normal, AppTextSize::polaroidStatLine, 0));
    return title.height() + 6 + 3 * line.height() + 2 * 6.75;
}

void statBlock(QPainter &p, const Recursos &r, const Bloque &b, const QRectF &at)
{
    const QFont title =
        pdfFont(p, r, AppFonts::print, QFont::Black, AppTextSize::polaroidStatTitle, 1.8);
    const QFont line =
        pdfFont(p, r, AppFonts::print, QFont::Normal, AppTextSize::polaroidStatLine, 0);
    const QFontMetricsF tm = metrics(p, title), lm = metrics(p, line);
    p.setFont(title);
    p.setPen(rgb(AppColors::sheetInk));
    // drawText at a point places the baseline, so the ascent is added to keep the text below the
    // top edge.
    p.drawText(QPointF(at.left(), at.top() + tm.ascent()), b.titulo);
    qreal y = at.top() + tm.height() + 6;
    p.setFont(line);
    p.setPen(rgb(AppColors::sheetText));
    for (const QString &l : b.lineas) {
        // A long value is cut with an ellipsis, so it cannot run into the next block.
        p.drawText(QPointF(at.left(), y + lm.ascent()),
                   lm.elidedText(l, Qt::ElideRight, at.width()));
        y += lm.height() + 6.75;
    }
}

void photoCell(QPainter &p, const QRectF &cell, const std::optional<QImage> &image)
{
    // A missing photo still fills its cell, so the grid keeps its shape.
    if (!image || image->isNull()) {
        p.fillRect(cell, rgb(AppColors::sheetEmptyCell));
        return;
    }
    p.fillRect(cell, rgb(AppColors::sheetPaper));
    // Cover the cell, centred, cropping what is left over.
    const qreal scale = std::max(cell.width() / image->width(), cell.height() / image->height());
    // The part of the photo that is shown, in its own pixels. A 1000 × 1000 photo in a 344 × 400
    // cell has scale 0.4, so 860 × 1000 pixels are taken, starting 70 from the left.
    const QSizeF src(cell.width() / scale, cell.height() / scale);
    const QRectF source(
        QPointF((image->width() - src.width()) / 2, (image->height() - src.height()) / 2), src);
    p.drawImage(cell, *image, source);
}

} // namespace

// Takes words up to the first that is not a particle: "de la Cruz Pérez" gives "de la Cruz". When
// all are particles, all are kept; blank input gives an empty string.
QString primerApellido(const QString &apellidos)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = apellidos.split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    QStringList taken;
    for (const QString &part : parts) {
        taken << part;
        if (!kParticulas.contains(part.toLower()))
            return taken.join(QLatin1Char(' '));
    }
    return taken.join(QLatin1Char(' '));
}

QString displayName(const PersonaRecord &persona)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString nombres = json::text(persona, "nombres").trimmed();
    const QString apellidos = json::text(persona, "apellidos").trimmed();
    if (nombres.isEmpty() && apellidos.isEmpty())
        return QStringLiteral("MODELO");
    const QString primero = primerApellido(apellidos);
    const auto join = [](const QString &a, const QString &b) {
        return a.isEmpty() ? b : b.isEmpty() ? a : a + QLatin1Char(' ') + b;
    };
    QString name = join(nombres, primero);
    // Only the given names are shortened, never the surname. "María Fernanda Alejandra" with "de
    // la Cruz" is 35 characters long and becomes "MARÍA DE LA CRUZ". A result still too long is
    // left to nameSize and paintPage.
    if (name.size() > 26 && nombres.contains(QLatin1Char(' ')))
        name = join(nombres.split(blanks, Qt::SkipEmptyParts).first(), primero);
    return name.toUpper();
}

QString sheetTitle(const QString &name)
{
    return QStringLiteral("Polaroid · ") + name;
}

QString fileName(const QString &name)
{
    QString f = name;
    // A slash would be read as a folder in the path. "ANA RUIZ" gives "ANA_RUIZ_polaroid.pdf".
    f.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return f + QStringLiteral("_polaroid.pdf");
}

// A first size from the number of characters, such as 68 for 16; paintPage measures the real width
// and shrinks the font if it is still too wide.
qreal nameSize(int n)
{
    return n <= 12 ? 80 : n <= 15 ? 74 : n <= 18 ? 68 : n <= 22 ? 60 : n <= 26 ? 52 : 46;
}

QString dash(const PersonaRecord &persona, std::string_view key)
{
    const QString t = json::text(persona, key).trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// Gives nothing when the size cannot be read or when decoding or recompressing fails; photoCell
// draws a plain cell for a missing image.
std::optional<QImage> prepararFoto(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (!stored.isValid())
        return std::nullopt;
    // The flag is also set in the 270 degree rotation, so both quarter turns swap width and
    // height.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    // Enough pixels to cover the largest cell at print resolution, never more than the photo.
    const QSizeF need(kCellWidth * kPhotoScale, kMaxCellHeight * kPhotoScale);
    // The larger ratio is taken so that both sides still cover the cell. A 3000 × 4000 photo needs
    // 688 × 1120: the ratios are 0.229 and 0.28, and it is read at 840 × 1120. From 1 upwards it
    // is not scaled.
    const qreal f = std::max(need.width() / shown.width(), need.height() / shown.height());
    if (f < 1) {
        const QSize target(std::max(1, int(shown.width() * f)),
                           std::max(1, int(shown.height() * f)));
        // The reader scales before it turns the image, so the target goes back to the stored
        // orientation.
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, hence the conversion first.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", kJpegQuality))
        return std::nullopt;
    QImage again;
    if (!again.loadFromData(jpeg, "JPEG"))
        return std::nullopt;
    return again;
}

// Expects a painter already scaled to page units, kPageWidth by kPageHeight, and gives it back in
// the state it came in. From here y is the top edge of the next piece.
void paintPage(QPainter &p, const PersonaRecord &persona, const Recursos &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), rgb(AppColors::sheetPaper));
    qreal y = kPadTop;

    // 1. Logo.
    const QRectF logoBox(kPadLeft, y, kUsable, kLogoBox);
    if (r.logo && !r.logo->isNull()) {
        // A 400 × 200 logo is limited by the height of 110 and becomes 220 × 110, centred in the
        // box.
        const QSizeF s = QSizeF(r.logo->size()).scaled(logoBox.size(), Qt::KeepAspectRatio);
        const QRectF at(logoBox.center() - QPointF(s.width() / 2, s.height() / 2), s);
        p.drawImage(at, *r.logo);
    } else {
        p.setFont(pdfFont(p, r, AppFonts::print, QFont::Bold, AppTextSize::polaroidLogo, 8));
        p.setPen(rgb(AppColors::sheetInk));
        p.drawText(logoBox, Qt::AlignCenter, QStringLiteral("BRIVANA"));
    }
    y += kLogoBox + kGapLogo;

    // The name line and the pieces under the grid, measured first.
    const QString name = displayName(persona);
    QFont nameFont = pdfFont(p, r, AppFonts::display, QFont::Normal, nameSize(int(name.size())), 4);
    qreal nameWidth = metrics(p, nameFont).horizontalAdvance(name);
    if (nameWidth > kUsable) {
        // The glyphs shrink with the size; the spacing between them stays.
        QFont unspaced = nameFont;
        unspaced.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        const qreal spaces = nameWidth - metrics(p, unspaced).horizontalAdvance(name);
        // For a width of 760 of which 60 is spacing, the font shrinks by (696 − 60) / (760 − 60),
        // about 0.91. Scaling by 696 / 760 alone would leave the line too wide.
        nameFont.setPointSizeF(nameFont.pointSizeF() * (kUsable - spaces) / (nameWidth - spaces));
        nameWidth = metrics(p, nameFont).horizontalAdvance(name);
    }
    const QFontMetricsF nm = metrics(p, nameFont);
    const qreal nameHeight = nm.ascent() + nm.descent();
    const qreal stats = blockHeight(p, r);
    const qreal bottom = kPageHeight - kPadBottom;
    // What remains between the logo and the texts, so a smaller name leaves taller photos and the
    // stat blocks still end at the bottom margin.
    const qreal gridHeight =
        bottom - stats - kGapRule - kRule - kGapName - nameHeight - kGapGrid - y;

    // 3. The photo grid.
    const qreal cellH = (gridHeight - kCellGap) / 2;
    // i % 2 is the column and i / 2 the row: photo 2 comes first in the second row.
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(kPadLeft + (i % 2) * (kCellWidth + kCellGap),
                          y + (i / 2) * (cellH + kCellGap), kCellWidth, cellH);
        photoCell(p, cell, r.fotos[std::size_t(i)]);
    }
    y += gridHeight + kGapGrid;

    // 5. The name, centred.
    p.setFont(nameFont);
    p.setPen(rgb(AppColors::sheetInk));
    p.drawText(QPointF(kPadLeft + (kUsable - nameWidth) / 2, y + nm.ascent()), name);
    y += nameHeight + kGapName;

    // 7. The rule.
    p.fillRect(QRectF(kPadLeft, y, kUsable, kRule), rgb(AppColors::sheetInk));
    y += kRule + kGapRule;

    // 9. The stat blocks.
    const qreal blockW = (kUsable - 2 * kBlockGap) / 3;
    const auto bs = bloques(persona);
    // Each block is (696 − 48) / 3 = 216 wide, so the three start at 52, 292 and 532.
    for (int i = 0; i < bs.size(); ++i)
        statBlock(p, r, bs[i], QRectF(kPadLeft + i * (blockW + kBlockGap), y, blockW, stats));
    p.restore();
}

const QPageLayout &polaroidFormat()
{
    // No margins, since paintPage keeps its own. The exact match stops Qt from taking a standard
    // size close to this one.
    static const QPageLayout layout(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point,
                                              QStringLiteral("Polaroid"), QPageSize::ExactMatch),
                                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                    QPageLayout::Point);
    return layout;
}

QByteArray buildPdf(const PersonaRecord &persona, const Recursos &recursos)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and then the writer before the bytes are returned; the
        // document is complete only after that.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(kDeviceDpi);
        pdf.setPageLayout(polaroidFormat());
        pdf.setCreator(QString());
        QPainter painter(&pdf);
        painter.scale(kDeviceDpi / 72.0, kDeviceDpi / 72.0);
        paintPage(painter, persona, recursos);
    }
    return bytes;
}

void printPage(QPrinter *printer, const PersonaRecord &persona, const Recursos &recursos)
{
    printer->setPageLayout(polaroidFormat());
    QPainter p(printer);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    // The smaller ratio makes the whole sheet fit, without distortion, when the printer uses
    // another page size.
    const qreal s = std::min(page.width() / kPageWidth, page.height() / kPageHeight);
    p.scale(s, s);
    paintPage(p, persona, recursos);
}

std::optional<QString> carpetaDestino()
{
    for (const auto where : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
        const QString dir = QStandardPaths::writableLocation(where);
        // Only a folder that exists is accepted; none is created here.
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            return dir;
    }
    return std::nullopt;
}

Guardado guardarNuevo(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The ending is taken off so that a number can go before it: "ANA_polaroid.pdf", then
    // "ANA_polaroid_1.pdf".
    const QString stem = name.endsWith(QLatin1String(".pdf")) ? name.chopped(4) : name;
    for (int n = 0; n <= kMaxCollisions; ++n) {
        const QString candidate =
            n == 0 ? stem + QStringLiteral(".pdf") : stem + QStringLiteral("_%1.pdf").arg(n);
        const QString path = QDir(folder).filePath(candidate);
        if (QFileInfo::exists(path))
            continue;
        QFile f(path);
        // NewOnly makes the open fail when the file exists, so one created since the check above
        // is not overwritten.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Tells a name taken by someone else, where the next number is tried, from a real
            // failure such as a folder that cannot be written to.
            if (QFileInfo::exists(path))
                continue; // taken meanwhile
            return {{}, f.errorString()};
        }
        // The flush pushes buffered bytes out, so that a full disk shows up here and not after
        // success is reported.
        const bool written = f.write(bytes) == bytes.size() && f.flush();
        // Read before close and remove, which could replace the message.
        const QString error = f.errorString();
        f.close();
        if (!written || f.error() != QFileDevice::NoError) {
            // A file written in part is not left behind under a good name.
            f.remove();
            return {{}, error};
        }
        return {path, {}};
    }
    return {{}, QStringLiteral("no hay un nombre libre")};
}

} // namespace brivana::polaroid
