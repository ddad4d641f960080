// Writes the index that the program keeps beside its people cache after a start, as the
// program itself would: bench/startup.sh times a start with it, which every start after the
// first one finds. It reads the program's own cache entry (the environment's cache folder).
//
//   bench_keep_index

#include "screens/personas/personas_filtro.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace brivana;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brivana"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brivana"));
    const RecordList::Ptr list = DataCache::loadList(cacheName::kPersonas);
    if (!list) {
        std::fprintf(stderr, "no people cache at %s\n",
                     qPrintable(DataCache::filePath(cacheName::kPersonas)));
        return 1;
    }
    const PersonasIndice indice(list);
    DataCache::saveCompanion(cacheName::kPersonas, list, indice.instantanea(), DataCache::clears());
    if (!DataCache::loadWithCompanion(cacheName::kPersonas)) {
        std::fprintf(stderr, "the kept index was not written\n");
        return 1;
    }
    std::printf("kept index: %.1f MB\n",
                QFile(DataCache::companionPath(cacheName::kPersonas)).size() / 1e6);
    return 0;
}
