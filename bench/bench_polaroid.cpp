// The polaroid sheet and photo uploads: building the one-page PDF from four 12-megapixel photos
// (their preparation when the sheet loads, then the document itself), and preparing one
// 24-megapixel photo for upload (decode, orient, resize, encode).

#include "screens/personas/polaroid_pdf.h"
#include "theme/app_theme.h"
#include "utils/foto_compress.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace brivana;

namespace {

// A photo-like JPEG (a gradient and some shapes, so it does not compress to nothing).
QByteArray photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor::fromHsv((seed * 70) % 360, 140, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 70 + 120) % 360, 160, 90));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv((i * 37 + seed) % 360, 120, 200));
        p.drawEllipse(QPoint((i * 997) % width, (i * 613) % height), width / 12, height / 14);
    }
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 90);
    return out;
}

const std::array<QByteArray, 4> &twelveMegapixels()
{
    static const std::array<QByteArray, 4> photos = {photo(4000, 3000, 1), photo(3000, 4000, 2),
                                                     photo(4000, 3000, 3), photo(3000, 4000, 4)};
    return photos;
}

PersonaRecord persona()
{
    PersonaRecord p;
    p["nombres"] = "María José";
    p["apellidos"] = "de la Cruz Pérez";
    p["talla_pecho"] = "84";
    p["talla_cintura"] = "62";
    p["talla_cadera"] = "90";
    p["talla_camisa"] = "S";
    p["talla_pantalon"] = "6";
    p["talla_calzado"] = "38";
    p["color_ojos"] = "Verdes";
    p["color_cabello"] = "Negro";
    p["estatura"] = "1.74";
    return p;
}

polaroid::Recursos recursos()
{
    polaroid::Recursos r;
    r.fuentes = AppTheme::registerFonts();
    r.logo = QImage(QStringLiteral(":/assets/images/brivana_logo.png"));
    for (std::size_t i = 0; i < 4; ++i)
        r.fotos[i] = polaroid::prepararFoto(twelveMegapixels()[i]);
    return r;
}

// What the sheet does once when it loads: four photos decoded and re-encoded.
void BM_PolaroidPreparePhotos(benchmark::State &state)
{
    const auto &photos = twelveMegapixels();
    for (auto _ : state)
        for (const QByteArray &jpeg : photos)
            benchmark::DoNotOptimize(polaroid::prepararFoto(jpeg));
}
BENCHMARK(BM_PolaroidPreparePhotos)->Unit(benchmark::kMillisecond);

// Every preview, print, share or save: the document from the prepared photos.
void BM_PolaroidBuildPdf(benchmark::State &state)
{
    const polaroid::Recursos r = recursos();
    const PersonaRecord p = persona();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(polaroid::buildPdf(p, r).size());
    state.counters["pdf_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PolaroidBuildPdf)->Unit(benchmark::kMillisecond);

// Both, as from the sheet's first frame to its first saved file.
void BM_PolaroidLoadAndBuild(benchmark::State &state)
{
    const PersonaRecord p = persona();
    for (auto _ : state)
        benchmark::DoNotOptimize(polaroid::buildPdf(p, recursos()));
}
BENCHMARK(BM_PolaroidLoadAndBuild)->Unit(benchmark::kMillisecond);

// One 24-megapixel photo made ready for upload.
void BM_UploadPrepare24MP(benchmark::State &state)
{
    static const QByteArray jpeg = photo(6000, 4000, 5);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(compressImage(jpeg).size());
    state.counters["in_kB"] = double(jpeg.size()) / 1024;
    state.counters["out_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_UploadPrepare24MP)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
