// The polaroid sheet and photo uploads: building the one-page PDF from four camera-like
// 12-megapixel photos (their preparation when the sheet loads, one after the other, then the
// document itself; the whole is the sum of both), and preparing one camera-like 24-megapixel
// photo for upload (decode, orient, resize, encode). bench_polaroid_ui times the sheet itself.

#include "camera_photo.h"

#include "screens/personas/polaroid_pdf.h"
#include "theme/app_theme.h"
#include "utils/foto_compress.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace brivana;

namespace {

const std::array<QByteArray, 4> &twelveMegapixels()
{
    static const std::array<QByteArray, 4> photos = {
        bench::cameraLikePhoto(4000, 3000, 1), bench::cameraLikePhoto(3000, 4000, 2),
        bench::cameraLikePhoto(4000, 3000, 3), bench::cameraLikePhoto(3000, 4000, 4)};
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
    static const QByteArray jpeg = bench::cameraLikePhoto(6000, 4000, 5);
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
