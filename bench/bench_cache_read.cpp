// The people cache read as the list section reads it at start, stage by stage: the file's
// bytes alone (read plainly, beside the whole), the list read from the file, the people's index,
// the order shown first and the first rows (the whole, until the first paint), then the other
// orders, built after that paint. Each stage is the median of a few runs, in milliseconds, with the
// whole beside them. Then the same start with the index kept beside the entry: the list and
// the index read together, the index taken from what was kept, and the first rows.
//
//   bench_cache_read [N ...]      (default: 10000 100000)

#include "list_bench.h"

#include "screens/personas/personas_filtro.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brivana;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QApplication app(argc, argv);
    bench::prepare(app);

    for (int n : bench::sizes(argc, argv)) {
        test::GeneradorPersonas g(7);
        QByteArray reply = "{\"ok\":true,\"personas\":[";
        for (int i = 1; i <= n; ++i) {
            if (i > 1)
                reply += ',';
            reply += json::serialize(bench::fila(g, i));
        }
        reply += "]}";
        DataCache::clear();
        DataCache::save(cacheName::kPersonas,
                        RecordList::fromReply(HttpReply{200, {}, reply}, "personas"))
            .waitForFinished();
        std::printf("\n%d people, cache %.1f MB\n", n,
                    QFile(DataCache::filePath(cacheName::kPersonas)).size() / 1e6);

        std::vector<double> bytes, list, indice, primera, filas, whole, resto;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            {
                QFile f(DataCache::filePath(cacheName::kPersonas));
                f.open(QIODevice::ReadOnly);
                const QByteArray b = f.readAll();
                bytes.push_back(t.nsecsElapsed() / 1e6);
            }
            // As the section reads it: the file, then the list made of it.
            t.restart();
            QElapsedTimer s;
            s.start();
            RecordList::Ptr l = DataCache::loadList(cacheName::kPersonas);
            list.push_back(s.nsecsElapsed() / 1e6);
            s.restart();
            auto i = std::make_shared<PersonasIndice>(l);
            indice.push_back(s.nsecsElapsed() / 1e6);
            s.restart();
            i->prepararOrden(OrdenPersonas::apellido);
            primera.push_back(s.nsecsElapsed() / 1e6);
            s.restart();
            const auto rows = i->aplicar(PersonasFiltro());
            filas.push_back(s.nsecsElapsed() / 1e6);
            whole.push_back(t.nsecsElapsed() / 1e6);
            s.restart();
            i->prepararOrdenes();
            resto.push_back(s.nsecsElapsed() / 1e6);
            if (rows.size() != n)
                std::printf("  %lld rows!\n", static_cast<long long>(rows.size()));
        }
        std::printf("  file alone %.1f  file and list %.1f  index %.1f  first order %.1f  rows %.1f"
                    "  whole %.1f ms; then the other orders %.1f ms\n",
                    median(bytes), median(list), median(indice), median(primera), median(filas),
                    median(whole), median(resto));

        // The index kept beside the entry, as the screen keeps it after its first start.
        {
            RecordList::Ptr l = DataCache::loadList(cacheName::kPersonas);
            PersonasIndice i(l);
            DataCache::saveCompanion(cacheName::kPersonas, l, i.instantanea(), DataCache::clears());
        }
        std::printf("  kept index %.1f MB\n",
                    QFile(DataCache::companionPath(cacheName::kPersonas)).size() / 1e6);
        std::vector<double> leido, restaurado, filasK, wholeK;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            QElapsedTimer s;
            s.start();
            auto kept = DataCache::loadWithCompanion(cacheName::kPersonas);
            leido.push_back(s.nsecsElapsed() / 1e6);
            s.restart();
            auto i = kept ? PersonasIndice::deInstantanea(kept->list, kept->data) : nullptr;
            restaurado.push_back(s.nsecsElapsed() / 1e6);
            if (!i) {
                std::printf("  the kept index was not taken!\n");
                break;
            }
            s.restart();
            i->prepararOrden(OrdenPersonas::apellido);
            const auto rows = i->aplicar(PersonasFiltro());
            filasK.push_back(s.nsecsElapsed() / 1e6);
            wholeK.push_back(t.nsecsElapsed() / 1e6);
            if (rows.size() != n)
                std::printf("  %lld rows!\n", static_cast<long long>(rows.size()));
        }
        std::printf("  with the kept index: list and index files %.1f  index taken %.1f  rows %.1f"
                    "  whole %.1f ms\n",
                    median(leido), median(restaurado), median(filasK), median(wholeK));
    }
    return 0;
}
