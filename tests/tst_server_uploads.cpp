// brivana-server's photo files: an upload's file is there exactly when its row is, whatever
// the upload's fate, and a start removes the files that a crash left without a row.

#include "support/jpeg_fixture.h"
#include "support/server_probe.h"
#include "support/staff_client.h"
#include "support/test_main.h"

#include "brivana_server/server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

using namespace brivana;
using namespace brivana::test;

namespace {

const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";

// The files in a folder of the uploads.
std::set<std::string> filesIn(const QString &dir)
{
    std::set<std::string> out;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        out.insert(name.toStdString());
    return out;
}

// The file names the database gives the people's photos and the staff's avatars.
std::set<std::string> named(const QString &db, const char *sql)
{
    std::set<std::string> out;
    for (const auto &row : querySql(db, sql))
        if (!row[0].empty())
            out.insert(row[0]);
    return out;
}

const char *kFotosSql = "SELECT archivo FROM persona_fotos UNION SELECT foto_principal FROM "
                        "personas UNION SELECT foto_book_principal FROM personas";
const char *kAvataresSql = "SELECT foto_perfil FROM usuarios";

void plant(const QString &path, const QByteArray &data = wholeJpeg())
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class TestServerUploads : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<server::Server> _server;

    QString _db() const { return _dir.filePath("brivana.db"); }
    QString _fotos() const { return _dir.filePath("uploads/personas"); }
    QString _avatares() const { return _dir.filePath("uploads/perfiles"); }

    // A server on the folder's database and uploads, as a start after a crash finds them.
    void _start()
    {
        server::Options o;
        o.port = 0;
        o.http = true;
        o.dbPath = _db().toStdString();
        o.uploadsDir = _dir.filePath("uploads").toStdString();
        o.passwordIterations = 1000;
        o.log = [](const std::string &) {};
        _server = std::make_unique<server::Server>(std::move(o));
        QVERIFY2(_server->start(), _server->errorText().c_str());
    }

    void _checkFilesMatchRows()
    {
        QVERIFY(filesIn(_fotos()) == named(_db(), kFotosSql));
        QVERIFY(filesIn(_avatares()) == named(_db(), kAvataresSql));
    }

private slots:
    void init()
    {
        QVERIFY(_dir.isValid());
        _start();
    }
    void cleanup()
    {
        _server.reset();
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    // Files with no row and temporaries left by uploads cut short are gone after a start; a
    // temporary whose row was stored (the crash fell between the two) takes its place; every
    // file a row names stays.
    void startSweepsOrphans()
    {
        _checkFilesMatchRows();
        const auto seeded = filesIn(_fotos());
        QVERIFY(!seeded.empty());
        _server.reset();

        plant(_fotos() + "/0123456789abcdef0123456789abcdef.jpg");
        plant(_fotos() + "/fedcba9876543210fedcba9876543210.jpg.part", "half a pho");
        plant(_avatares() + "/00112233445566778899aabbccddeeff.jpg");
        plant(_avatares() + "/ffeeddccbbaa99887766554433221100.jpg.part");
        plant(_fotos() + "/cafe0000cafe0000cafe0000cafe0000.jpg.part");
        QVERIFY(execSql(_db(),
                        "INSERT INTO persona_fotos (persona_id, tipo, archivo, es_principal) "
                        "SELECT MIN(id), 'book', ?, 0 FROM personas",
                        {"cafe0000cafe0000cafe0000cafe0000.jpg"}));
        plant(_avatares() + "/beef0000beef0000beef0000beef0000.jpg.part");
        QVERIFY(execSql(_db(), "UPDATE usuarios SET foto_perfil = ? WHERE email = ?",
                        {"beef0000beef0000beef0000beef0000.jpg", kAdmin}));

        _start();
        _checkFilesMatchRows();
        auto expected = seeded;
        expected.insert("cafe0000cafe0000cafe0000cafe0000.jpg");
        QVERIFY(filesIn(_fotos()) == expected);
        QVERIFY(filesIn(_avatares()) ==
                std::set<std::string>{"beef0000beef0000beef0000beef0000.jpg"});
        QFile placed(_fotos() + "/cafe0000cafe0000cafe0000cafe0000.jpg");
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), wholeJpeg());
    }

    // Whatever becomes of an upload (stored, refused, or its row failing to be written), the
    // files in the uploads are exactly those the rows name, and no temporary stays behind.
    void uploadFileExistsExactlyWithItsRow_data()
    {
        QTest::addColumn<QString>("kind");   // "foto" or "avatar"
        QTest::addColumn<QString>("spoil");  // SQL run first, "" for none
        QTest::addColumn<QString>("person"); // "" for one that exists
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::newRow("photo stored") << "foto"
                                      << ""
                                      << "" << 200 << true;
        QTest::newRow("photo of nobody") << "foto"
                                         << ""
                                         << "999999" << 200 << false;
        QTest::newRow("photo whose row fails")
            << "foto"
            << "CREATE TRIGGER no_fotos BEFORE INSERT ON persona_fotos BEGIN "
               "SELECT RAISE(ABORT, 'no'); END"
            << "" << 500 << false;
        QTest::newRow("avatar stored") << "avatar"
                                       << ""
                                       << "" << 200 << true;
        QTest::newRow("avatar whose row fails")
            << "avatar"
            << "CREATE TRIGGER no_avatar BEFORE UPDATE OF foto_perfil ON usuarios BEGIN "
               "SELECT RAISE(ABORT, 'no'); END"
            << "" << 500 << false;
    }
    void uploadFileExistsExactlyWithItsRow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, spoil);
        QFETCH(QString, person);
        QFETCH(int, status);
        QFETCH(bool, stored);
        StaffClient admin(_server->baseUrl());
        QVERIFY(admin.signIn(kAdmin, kAdminPassword));
        const std::string persona = person.isEmpty()
                                        ? querySql(_db(), "SELECT MIN(id) FROM personas")[0][0]
                                        : person.toStdString();
        if (!spoil.isEmpty())
            QVERIFY(execSql(_db(), spoil.toStdString()));
        const auto fotosBefore = filesIn(_fotos());
        const auto avataresBefore = filesIn(_avatares());

        const std::string jpeg = wholeJpeg().toStdString();
        const Reply r = kind == QLatin1String("foto")
                            ? admin.postMultipart("/desktop/api/subir_foto_polaroid.php",
                                                  {{"persona_id", persona, "", ""},
                                                   {"tipo", "book", "", ""},
                                                   {"foto", jpeg, "foto.jpg", "image/jpeg"}})
                            : admin.postMultipart("/desktop/api/subir_avatar.php",
                                                  {{"foto", jpeg, "avatar.jpg", "image/jpeg"}});
        QCOMPARE(r.status, status);
        QCOMPARE(r.ok(), stored);
        _checkFilesMatchRows();
        const auto &before = kind == QLatin1String("foto") ? fotosBefore : avataresBefore;
        const auto after = filesIn(kind == QLatin1String("foto") ? _fotos() : _avatares());
        // A new avatar replaces the old one: one file in, one out.
        if (kind == QLatin1String("foto"))
            QCOMPARE(after.size(), before.size() + (stored ? 1 : 0));
        else
            QCOMPARE(after == before, !stored);
    }
};

BRIVANA_TEST_MAIN(TestServerUploads)
#include "tst_server_uploads.moc"
