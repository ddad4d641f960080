// The people list's search keystroke and the filters sheet's recount, over generated people:
// the index (keys read once per list) against the literal reference of tests/support (keys
// read per person and per comparison); and decoding a list reply and a cache entry.

#include "support/personas_filtro_referencia.h"
#include "support/personas_generador.h"

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"

#include <benchmark/benchmark.h>

using namespace brivana;

namespace {

const QList<PersonaRecord> &personas(qsizetype n)
{
    static QHash<qsizetype, QList<PersonaRecord>> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.insert(n, test::GeneradorPersonas(42).personas(int(n)));
    return *it;
}

const PersonasIndice &indice(qsizetype n)
{
    static QHash<qsizetype, std::shared_ptr<PersonasIndice>> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.insert(n, std::make_shared<PersonasIndice>(personas(n)));
    return **it;
}

// A keystroke: the search text "jos" with a role chosen, ordered by surname.
PersonasFiltro busqueda()
{
    PersonasFiltroCambios c;
    c.texto = QStringLiteral("jos");
    c.rol = QStringLiteral("modelo");
    return PersonasFiltro().copyWith(c);
}

// The sheet open with a few criteria on.
PersonasFiltro hoja()
{
    PersonasFiltroCambios c;
    c.texto = QStringLiteral("a");
    c.rol = QStringLiteral("estudiante");
    c.ojos = QStringList{QStringLiteral("Verdes"), QStringLiteral("Miel")};
    c.estatura = RangoNum{150, 185};
    c.foto = QStringLiteral("con");
    return PersonasFiltro().copyWith(c);
}

// `n` people as the list reply carries them, or as the cache entry holds them.
QByteArray texto(qsizetype n, bool cache)
{
    boost::json::array arr;
    for (const auto &p : personas(n))
        arr.push_back(p);
    boost::json::object o;
    if (cache)
        o["ts"] = 1765880000000;
    else
        o["ok"] = true;
    o[cache ? "data" : "personas"] = std::move(arr);
    return json::serialize(o);
}

void BM_Tecla_Indice(benchmark::State &st)
{
    const auto &ix = indice(st.range(0));
    const PersonasFiltro f = busqueda();
    ix.aplicar(f); // builds the order on first use
    for (auto _ : st)
        benchmark::DoNotOptimize(ix.aplicar(f));
    st.counters["hallados"] = double(ix.aplicar(f).size());
}

void BM_Tecla_Definicion(benchmark::State &st)
{
    const auto &ps = personas(st.range(0));
    const PersonasFiltro f = busqueda();
    for (auto _ : st)
        benchmark::DoNotOptimize(referencia::aplicar(f, ps));
}

// The first letter typed: nearly everyone matches.
void BM_TeclaPrimera_Indice(benchmark::State &st)
{
    const auto &ix = indice(st.range(0));
    PersonasFiltroCambios c;
    c.texto = QStringLiteral("a");
    const PersonasFiltro f = PersonasFiltro().copyWith(c);
    ix.aplicar(f);
    for (auto _ : st)
        benchmark::DoNotOptimize(ix.aplicar(f));
    st.counters["hallados"] = double(ix.aplicar(f).size());
}

// Every match at once (no text), the dearest sort for the index.
void BM_TeclaTodos_Indice(benchmark::State &st)
{
    const auto &ix = indice(st.range(0));
    PersonasFiltroCambios c;
    c.orden = OrdenPersonas::estatura;
    c.desc = true;
    const PersonasFiltro f = PersonasFiltro().copyWith(c);
    ix.aplicar(f);
    for (auto _ : st)
        benchmark::DoNotOptimize(ix.aplicar(f));
}

void BM_Recuento_Indice(benchmark::State &st)
{
    const auto &ix = indice(st.range(0));
    const PersonasFiltro f = hoja();
    for (auto _ : st)
        benchmark::DoNotOptimize(ix.conteos(f));
}

void BM_Recuento_Definicion(benchmark::State &st)
{
    const auto &ps = personas(st.range(0));
    const PersonasFiltro f = hoja();
    for (auto _ : st)
        benchmark::DoNotOptimize(referencia::contarOpciones(f, ps));
}

// What a list change costs: reading every key once and the first sort.
void BM_ConstruirIndice(benchmark::State &st)
{
    const auto &ps = personas(st.range(0));
    for (auto _ : st) {
        PersonasIndice ix(ps);
        benchmark::DoNotOptimize(ix.aplicar(PersonasFiltro()));
    }
}

void BM_DecodificarLista(benchmark::State &st)
{
    const QByteArray text = texto(st.range(0), false);
    for (auto _ : st) {
        auto o = json::parseObject(text);
        benchmark::DoNotOptimize(persona::leerListaPersonas(*o));
    }
    st.SetBytesProcessed(qint64(st.iterations()) * text.size());
}

void BM_DecodificarCache(benchmark::State &st)
{
    const QByteArray text = texto(st.range(0), true);
    for (auto _ : st) {
        auto o = json::parseObject(text);
        benchmark::DoNotOptimize(json::objectsOf(o->at("data").as_array()));
    }
    st.SetBytesProcessed(qint64(st.iterations()) * text.size());
}

// The list reply read whole, and read as it arrives in the network's 256 KiB slices: alone
// (a first load) and beside the list it replaces, with one person changed (a reload).
void BM_LeerListaEntera(benchmark::State &st)
{
    const QByteArray text = texto(st.range(0), false);
    for (auto _ : st)
        benchmark::DoNotOptimize(RecordList::fromReply(HttpReply{200, {}, text}, "personas"));
    st.SetBytesProcessed(qint64(st.iterations()) * text.size());
}

void BM_LeerListaAlLlegar(benchmark::State &st)
{
    const QByteArray text = texto(st.range(0), false);
    RecordList::Ptr before;
    QByteArray next = text;
    if (st.range(1)) {
        before = RecordList::fromReply(HttpReply{200, {}, text}, "personas");
        next.replace(next.indexOf("\"nombres\":\"") + 11, 0, "X");
    }
    for (auto _ : st) {
        RecordList::Reader reader("personas", before);
        for (qsizetype at = 0; at < next.size(); at += 256 * 1024)
            reader.write(
                QByteArrayView(next).sliced(at, std::min<qsizetype>(256 * 1024, next.size() - at)));
        benchmark::DoNotOptimize(reader.finish());
    }
    st.SetBytesProcessed(qint64(st.iterations()) * next.size());
}

} // namespace

BENCHMARK(BM_LeerListaEntera)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeerListaAlLlegar)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tecla_Indice)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tecla_Definicion)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeclaPrimera_Indice)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeclaTodos_Indice)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recuento_Indice)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recuento_Definicion)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ConstruirIndice)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DecodificarLista)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodificarCache)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
