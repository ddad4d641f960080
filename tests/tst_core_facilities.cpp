// The small shared facilities: the list cache in the preferences, the navigation bus,
// the role checks, the version label and the narrow-window test.

#include "support/test_main.h"

#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/nav_bus.h"
#include "services/preferences.h"
#include "services/session_requests.h"
#include "utils/app_info.h"
#include "utils/permisos.h"
#include "utils/responsive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace brivana;

namespace {

// The two ids differ in kind, a number and a string, and one field is a fraction. A round trip
// that turned the string "8" into a number, or lost the fraction of 1.7, would therefore fail the
// comparison.
json::Value personas()
{
    return boost::json::parse(R"([{"id":7,"nombres":"Ana","estatura":1.7},{"id":"8"}])");
}

// The entry's file as a later run reads it back.
std::optional<QString> storedEntry(const QString &name)
{
    // A file that can't be opened gives nullopt, while an empty file gives an empty string.
    // cacheBrokenEntry needs that difference for its "empty" row, where the file must still be
    // there after the reads.
    QFile f(DataCache::filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

// Plants the raw text of an entry without going through DataCache::save, so a test can set up old
// or malformed files. The directory is made first because QFile does not create missing parents
// and init() has just cleared the cache. QVERIFY returns from the function it stands in, so this
// must return void.
void storeEntry(const QString &name, const QString &text)
{
    QDir().mkpath(DataCache::directory());
    QFile f(DataCache::filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// save() hands back a future, and the file is sure to be written only once that has finished.
// Waiting here lets the caller read the entry on its next line; tests about overlapping saves call
// save() directly instead.
void saveNow(const QString &name, json::Value v)
{
    DataCache::save(name, std::move(v)).waitForFinished();
}

// The list a reader makes of `body`, written to it in pieces of `piece` bytes.
RecordList::Reader::Result readInPieces(const QByteArray &body, qsizetype piece,
                                        RecordList::Ptr before = {})
{
    // `before` is the list the reader may share records with; a null one means reading alone.
    // `piece` must be at least 1, or the loop would not advance. A 12-byte body in pieces of 5
    // arrives as 5, 5 and 2 bytes, and an empty body goes straight to finish() without a write.
    RecordList::Reader reader("personas", std::move(before));
    for (qsizetype at = 0; at < body.size(); at += piece)
        reader.write(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
    return reader.finish();
}

// Joins the records' bytes as they are, without parsing or encoding them, so a test knows the
// exact text of each record and can compare it with what textAt() returns.
QByteArray listReply(const QList<QByteArray> &records)
{
    QByteArray body = "{\"ok\":true,\"personas\":[";
    for (qsizetype i = 0; i < records.size(); ++i)
        body += (i > 0 ? "," : "") + records[i];
    return body + "]}";
}

// Compares addresses, not contents: it is true when `text` points into the list's own document
// buffer, which is how a test tells shared text from an equal copy. The list has to hold a
// document, as one made by fromReply does; one read alone in pieces has none.
bool within(QByteArrayView text, const RecordList::Ptr &list)
{
    const QByteArrayView doc = list->document();
    return text.data() >= doc.data() && text.data() + text.size() <= doc.data() + doc.size();
}

// Builds a service of its own, so the role checks don't touch the process-wide one. With nullopt,
// updateUserData is not called at all, and the test sees the state of a service no user was ever
// given to.
std::unique_ptr<AuthService> authWith(std::optional<json::Object> user)
{
    auto auth = std::make_unique<AuthService>(ServerConfig{u"https://app.brivana.test"_qs, {}});
    if (user)
        auth->updateUserData(*user);
    return auth;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named like another
// plus "_data" supplies that one's rows. The order matters for the AppInfo tests, whose state
// lasts for the whole process.
class TestCoreFacilities : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so preferences
    // and cache start empty every time. The shared NavBus, AuthService and AppInfo are not reset
    // here: what one test leaves in them is still there for the next.
    void init()
    {
        auto &prefs = Preferences::instance();
        for (const QString &k : prefs.keys())
            prefs.remove(k);
        DataCache::clear();
    }

    // DataCache

    void cacheRoundTrip()
    {
        // Before the first save there is nothing to load, and after it another name still gives
        // nothing: entries are kept apart by name.
        QVERIFY(!DataCache::load(u"personas"_qs));
        saveNow(u"personas"_qs, personas());
        const auto loaded = DataCache::load(u"personas"_qs);
        QVERIFY(loaded);
        QCOMPARE(*loaded, personas());
        QVERIFY(!DataCache::load(u"usuarios"_qs));

        // A second save under the same name replaces the whole value; nothing of the earlier list
        // is merged in.
        saveNow(u"personas"_qs, boost::json::array{1, 2});
        QCOMPARE(*DataCache::load(u"personas"_qs), json::Value(boost::json::array{1, 2}));
    }

    void cacheEntryFormat()
    {
        // The clock is read on both sides of the save, so the entry's "ts" can be checked against
        // a range without knowing the exact millisecond at which it was taken.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        saveNow(u"modelos_personas"_qs, personas());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const auto raw = storedEntry(u"modelos_personas"_qs);
        QVERIFY(raw);
        // Checked on the raw text because the position matters as well as the content: "ts" comes
        // first and "data" second. Boost.JSON objects keep their keys in the order read, so
        // begin() and begin() + 1 below check the same order after parsing.
        QVERIFY2(raw->startsWith(u"{\"ts\":"_qs), qPrintable(*raw));
        const auto entry = json::parseObject(raw->toUtf8());
        QVERIFY(entry);
        QCOMPARE(entry->size(), std::size_t(2));
        QCOMPARE(std::string(entry->begin()->key()), std::string("ts"));
        QCOMPARE(std::string((entry->begin() + 1)->key()), std::string("data"));
        QVERIFY(entry->at("ts").is_int64());
        const qint64 ts = entry->at("ts").get_int64();
        QVERIFY(ts >= before && ts <= after);
        QCOMPARE(entry->at("data"), personas());

        // A file of its own, named after its key, readable by its owner only.
        const QFileInfo file(DataCache::filePath(u"modelos_personas"_qs));
        QCOMPARE(file.fileName(), u"cache_v1_modelos_personas"_qs);
        // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else. Masking with
        // 0x0077 must leave nothing, so any read, write or execute right beyond the owner's would
        // fail this.
        QCOMPARE(file.permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!Preferences::instance().contains(u"cache_v1_modelos_personas"_qs));
    }

    void cacheListKeepsTheReceivedText()
    {
        const QByteArray reply =
            R"({"ok":true,"personas":[ {"id":7,"n":"\u00c1"} , 3, {"id":8} ]})";
        const auto list = RecordList::fromReply(HttpReply{200, {}, reply}, "personas");
        QVERIFY(list);
        // Non-objects are left out of the count, so the three entries make a list of two, and
        // index 1 below is the record with id 8, not the 3.
        QCOMPARE(list->size(), 2);
        DataCache::save(u"personas"_qs, list).waitForFinished();
        const QString stored = *storedEntry(u"personas"_qs);
        QVERIFY2(stored.startsWith(u"{\"ts\":"_qs), qPrintable(stored));
        // The text between the list's brackets goes into the file byte for byte, including the 3
        // that the list itself does not count as a record.
        QVERIFY2(stored.endsWith(
                     QString::fromUtf8(R"(,"data":[ {"id":7,"n":"\u00c1"} , 3, {"id":8} ]})")),
                 qPrintable(stored));
        const auto back = DataCache::loadList(u"personas"_qs);
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        // The escape is decoded only when a record is read, and json::text gives a number as text
        // too, so id 8 compares equal to the string "8".
        QCOMPARE(json::text(back->at(0), "n"), u"Á"_qs);
        QCOMPARE(json::text(back->at(1), "id"), u"8"_qs);
    }

    void cacheListReadAsItArrived()
    {
        const QByteArray reply = R"({"ok":true,"personas":[{"id":7,"n":"\u00c1"}, 3,{"id":8}]})";
        // Pieces of 5 bytes cut through keys, numbers and the escape, and the resulting list holds
        // no whole document. Saving it therefore has to put the list together from its records.
        const auto list = readInPieces(reply, 5).list;
        QVERIFY(list && !list->hasDocument());
        DataCache::save(u"personas"_qs, list).waitForFinished();
        // Unlike the list kept as a document, this one is stored as its records joined by commas:
        // the 3 and the space before it are gone, while each record's own text, escape included,
        // is unchanged.
        QVERIFY(storedEntry(u"personas"_qs)
                    ->endsWith(QString::fromUtf8(R"(,"data":[{"id":7,"n":"\u00c1"},{"id":8}]})")));
        const auto back = DataCache::loadList(u"personas"_qs);
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        QCOMPARE(json::text(back->at(0), "n"), u"Á"_qs);
        QCOMPARE(json::text(back->at(1), "id"), u"8"_qs);
    }

    void cacheOldEntryStillRead()
    {
        // The timestamp is far in the past and the value is an object, not a list. load() returns
        // it all the same: an entry does not expire with age, and any JSON value under "data" will
        // do.
        storeEntry(u"usuarios"_qs, u"{\"ts\":946684800000,\"data\":{\"rows\":[1]}}"_qs);
        QCOMPARE(*DataCache::load(u"usuarios"_qs), boost::json::parse(R"({"rows":[1]})"));
    }

    void cacheBrokenEntry_data()
    {
        // Each row breaks the entry at another step: text that is cut off or empty, valid JSON
        // that is no object, an object without "data", and a good entry with something after it.
        // Both load() and loadList() must treat each of them as no entry.
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{\"ts\":1,\"data\":"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("array") << u"[1,2]"_qs;
        QTest::newRow("text") << u"\"personas\""_qs;
        QTest::newRow("no data") << u"{\"ts\":1}"_qs;
        QTest::newRow("trailing text") << u"{\"ts\":1,\"data\":[]} x"_qs;
    }
    void cacheBrokenEntry()
    {
        QFETCH(QString, stored);
        storeEntry(u"personas"_qs, stored);
        QVERIFY(!DataCache::load(u"personas"_qs));
        QVERIFY(!DataCache::loadList(u"personas"_qs));
        // Reading leaves the entry for the next save to replace.
        QCOMPARE(storedEntry(u"personas"_qs), stored);
        // A broken file does not block its name: a normal save replaces it and the entry can be
        // read again.
        saveNow(u"personas"_qs, personas());
        QCOMPARE(*DataCache::load(u"personas"_qs), personas());
    }

    void cacheUnencodableValueKeepsEarlierEntry()
    {
        saveNow(u"personas"_qs, personas());
        const auto earlier = storedEntry(u"personas"_qs);
        // JSON has no way to write NaN or infinity, so these values can't be encoded. The save
        // still finishes, but the file must keep its earlier text exactly, timestamp included,
        // instead of being emptied or half written.
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
            boost::json::array list{boost::json::object{{"id", 1}, {"peso", bad}}};
            saveNow(u"personas"_qs, list);
            QCOMPARE(storedEntry(u"personas"_qs), earlier);
            QCOMPARE(*DataCache::load(u"personas"_qs), personas());
        }
    }

    void cacheNewestSaveWins()
    {
        // Saves queued one after another: the last one given is what stays.
        QList<QFuture<void>> pending;
        // No save is waited for inside the loop, so several may be pending together. Waiting for
        // all twenty futures before loading matters: an older save that wrote late would then show
        // up as a number below 19.
        for (int i = 0; i < 20; ++i)
            pending.append(DataCache::save(u"personas"_qs, boost::json::array{i}));
        for (auto &f : pending)
            f.waitForFinished();
        QCOMPARE(*DataCache::load(u"personas"_qs), json::Value(boost::json::array{19}));
    }

    void cacheClearDropsPendingSaves()
    {
        boost::json::array big;
        // Twenty thousand records make the save slow enough that it is likely still pending when
        // clear() is called.
        for (int i = 0; i < 20000; ++i)
            big.push_back(boost::json::object{{"id", i}, {"nombres", "Persona"}});
        auto f = DataCache::save(u"personas"_qs, big);
        DataCache::clear();
        // The future has to finish even if its save was dropped, or this would wait forever.
        // Looking for the file only afterwards also catches a save that writes it after clear()
        // has returned.
        f.waitForFinished();
        QVERIFY(!DataCache::load(u"personas"_qs));
        QVERIFY(!QFile::exists(DataCache::filePath(u"personas"_qs)));
    }

    void cacheMovesEntriesOutOfThePreferences()
    {
        auto &prefs = Preferences::instance();
        // The preference holds the entry in the same text form the files use, under the same
        // "cache_v1_" name. The cookie beside it shows that the move takes the cache's keys and
        // leaves the others.
        prefs.setString(u"cache_v1_personas"_qs, u"{\"ts\":5,\"data\":[{\"id\":1}]}"_qs);
        prefs.setString(u"session_cookie"_qs, u"PHPSESSID=abc"_qs);
        DataCache::migrateFromPreferences();
        QCOMPARE(prefs.keys(), QStringList{u"session_cookie"_qs});
        QCOMPARE(*DataCache::load(u"personas"_qs), boost::json::parse(R"([{"id":1}])"));
        // Once moved, a newer file is never overwritten by a stale copy.
        saveNow(u"personas"_qs, boost::json::array{2});
        // This copy holds an empty list, so it would be seen if it replaced the file, which holds
        // [2]. The file stays, and the preference is removed even though its content was not used.
        prefs.setString(u"cache_v1_personas"_qs, u"{\"ts\":5,\"data\":[]}"_qs);
        DataCache::migrateFromPreferences();
        QCOMPARE(*DataCache::load(u"personas"_qs), json::Value(boost::json::array{2}));
        QVERIFY(!prefs.contains(u"cache_v1_personas"_qs));
    }

    void cacheClearKeepsOtherPreferences()
    {
        auto &prefs = Preferences::instance();
        prefs.setString(u"session_cookie"_qs, u"PHPSESSID=abc"_qs);
        prefs.setString(u"theme_mode"_qs, u"light"_qs);
        prefs.setInt(u"start_tab_all_index"_qs, 2);
        // This key contains the cache's prefix but does not start with it, so it belongs to
        // something else and must survive. Matching the prefix anywhere in the key would delete
        // it.
        prefs.setString(u"old_cache_v1_personas"_qs, u"x"_qs);
        for (const char *name : {"personas", "modelos_personas", "usuarios"})
            saveNow(QString::fromLatin1(name), personas());

        DataCache::clear();

        for (const char *name : {"personas", "modelos_personas", "usuarios"})
            QVERIFY(!DataCache::load(QString::fromLatin1(name)));
        QVERIFY(QDir(DataCache::directory()).isEmpty());
        // Sorted before comparing, so the test does not depend on the order in which keys() lists
        // them.
        QStringList left = prefs.keys();
        left.sort();
        QCOMPARE(left, (QStringList{u"old_cache_v1_personas"_qs, u"session_cookie"_qs,
                                    u"start_tab_all_index"_qs, u"theme_mode"_qs}));
        QCOMPARE(prefs.getString(u"session_cookie"_qs), u"PHPSESSID=abc"_qs);
        QCOMPARE(prefs.getInt(u"start_tab_all_index"_qs), 2);
    }

    // Preferences

    // A value already stored leaves the file as it is (each write replaces it on disk);
    // a changed one is written and read back by a later run.
    void preferencesWriteOnlyChanges()
    {
        // Works on a file of its own in a temporary directory, so the shared Preferences instance
        // and its file play no part.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"preferences.ini"_qs);
        // A line of the file that a rewrite would not keep.
        const auto mark = [&path] {
            // Appends a comment line behind the Preferences object's back. It is still there as
            // long as the file is left alone and disappears once the file is written anew, which
            // makes a rewrite visible without relying on file times.
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("; untouched\n");
        };
        const auto marked = [&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("; untouched");
        };
        {
            // The inner scope destroys this object before `later` opens the same file, so the
            // values read at the end come from disk and not from a live instance.
            Preferences prefs(path);
            prefs.setString(u"theme_mode"_qs, u"light"_qs);
            prefs.setInt(u"start_tab_all_index"_qs, 2);
            // A null string is the edge case here: it may come back from storage as an empty one,
            // and setting it again below must still count as no change.
            prefs.setString(u"empty"_qs, QString());
            mark();
            prefs.setString(u"theme_mode"_qs, u"light"_qs);
            prefs.setInt(u"start_tab_all_index"_qs, 2);
            prefs.setString(u"empty"_qs, QString());
            QVERIFY(marked());
            // One changed value is enough to rewrite the file, and marked() is asked while `prefs`
            // is still alive: the write happens in the setter, not when the object is destroyed.
            prefs.setString(u"theme_mode"_qs, u"dark"_qs);
            QVERIFY(!marked());
            mark();
            prefs.setInt(u"start_tab_all_index"_qs, 3);
            QVERIFY(!marked());
        }
        Preferences later(path);
        QCOMPARE(later.getString(u"theme_mode"_qs), u"dark"_qs);
        QCOMPARE(later.getInt(u"start_tab_all_index"_qs), 3);
        QCOMPARE(later.getString(u"empty"_qs), QString());
    }

    // RecordList

    void recordListReadsOnlyGoodReplies_data()
    {
        // Each row is a reply's status and body with the number of records expected. The same rows
        // are read three ways by the test below: whole, by a literal parse, and in pieces, so a
        // new row covers all of them.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("size"); // -1: no list
        QTest::newRow("good") << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":1},{}]}")
                              << 2;
        QTest::newRow("spaces") << 200 << QByteArray(" {\n \"personas\" : [ ] , \"ok\" : true }\n")
                                << 0;
        // Of the five entries only the last is an object. The {} inside [{}] is nested and does
        // not count, and the "]}" inside the last record's string must not be taken for the end of
        // the list.
        QTest::newRow("non-objects skipped")
            << 200
            << QByteArray(
                   "{\"ok\":true,\"personas\":[1,\"x\",null,[{}],{\"a\":[1,{\"b\":\"]}\"}]}]}")
            << 1;
        // The first record's string holds an escaped quote followed by }]. A scan that ended the
        // string at that quote would see the list close early and miss the second record.
        QTest::newRow("escaped quote")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"n\":\"a\\\"}]\"},{\"m\":\"x\"}]}")
            << 2;
        // An even run of backslashes before a quote ends the string; an odd one escapes it.
        QTest::newRow("backslash runs before quotes")
            << 200
            << QByteArray(
                   "{\"ok\":true,\"personas\":[{\"n\":\"a\\\\\"},{\"m\":\"b\\\\\\\"]}\"},{}]}")
            << 3;
        // Three backslashes stand before the quote: the first two make one backslash and the third
        // escapes the quote. The string therefore never closes, and the brackets after it are part
        // of it.
        QTest::newRow("backslash run ends the list")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"n\":\"a\\\\\\\"}]}") << -1;
        // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. The sixteen ASCII
        // letters before it put the fault behind a stretch that a check could pass over quickly.
        QTest::newRow("invalid UTF-8 after a long ASCII run")
            << 200
            << QByteArray("{\"ok\":true,\"personas\":[{\"nombres\":\"abcdefghijklmnop\xC3\x28\"}]}")
            << -1;
        QTest::newRow("500") << 500 << QByteArray("{\"ok\":true,\"personas\":[]}") << -1;
        QTest::newRow("ok false") << 200 << QByteArray("{\"ok\":false,\"personas\":[]}") << -1;
        // Only the literal true counts as success; a number that would be true in C++ does not.
        QTest::newRow("ok 1") << 200 << QByteArray("{\"ok\":1,\"personas\":[]}") << -1;
        QTest::newRow("no list") << 200 << QByteArray("{\"ok\":true}") << -1;
        QTest::newRow("list is object") << 200 << QByteArray("{\"ok\":true,\"personas\":{}}") << -1;
        // A repeated key takes its last value, as the literal parse has it. The first "personas"
        // is a good list, but the second is an object, so there is no list.
        QTest::newRow("last key wins")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[],\"personas\":{}}") << -1;
        QTest::newRow("HTML") << 200 << QByteArray("<html>error</html>") << -1;
        QTest::newRow("array") << 200 << QByteArray("[]") << -1;
        QTest::newRow("trailing") << 200 << QByteArray("{\"ok\":true,\"personas\":[]} x") << -1;
        QTest::newRow("broken record")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":1},{\"id\":}]}") << -1;
        // The fault is outside the list, in a value nobody asked for. The reply is still refused,
        // so the reader has to check the whole document and not just the part it returns.
        QTest::newRow("broken other value")
            << 200 << QByteArray("{\"ok\":true,\"x\":[1,],\"personas\":[]}") << -1;
        QTest::newRow("missing comma")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":1}{\"id\":2}]}") << -1;
        QTest::newRow("trailing comma")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":1},]}") << -1;
        QTest::newRow("mismatched brackets")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":[1}]]}") << -1;
        QTest::newRow("unterminated")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"id\":1}") << -1;
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"n\":\"\xC3\x28\"}]}") << -1;
        // 0xC0 0xAF spells "/" in two bytes where one is enough, which UTF-8 forbids. The next row
        // encodes U+D800, half of a surrogate pair, which is not allowed in UTF-8 either.
        QTest::newRow("overlong UTF-8")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"n\":\"\xC0\xAF\"}]}") << -1;
        QTest::newRow("surrogate in UTF-8")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{\"n\":\"\xED\xA0\x80\"}]}") << -1;
        QTest::newRow("empty") << 200 << QByteArray() << -1;
        // Found by fuzzing: a broken list given up for a later, good one.
        QTest::newRow("broken list, then a good one")
            << 200
            << QByteArray("{\"ok\":true,\"personas\":[{},{}{\"ok\":true],\"\":0},"
                          "\"personas\":[{},{}],\"\":0}")
            << -1;
        // The first "personas" is malformed inside. The good list after it must not rescue the
        // reply, although the last key would win in a well-formed one; the row after this has the
        // fault in the later value instead.
        QTest::newRow("broken value under the key, then a list")
            << 200 << QByteArray("{\"ok\":true,\"personas\":{\"a\":],\"personas\":[{}]}") << -1;
        QTest::newRow("list, then a value that is none")
            << 200 << QByteArray("{\"ok\":true,\"personas\":[{}],\"personas\":tru}") << -1;
        // Nesting past the reader's depth inside one record: the whole reply is refused.
        const auto nested = [](int depth) {
            // The reply object, the list and the record add three levels of their own, so 28
            // brackets make 31 levels, which are read, and 40 make 43, which are refused.
            return QByteArray("{\"ok\":true,\"personas\":[{\"a\":") + QByteArray(depth, '[') +
                   QByteArray(depth, ']') + "}]}";
        };
        QTest::newRow("deep record") << 200 << nested(28) << 1;
        QTest::newRow("too deep record") << 200 << nested(40) << -1;
        // Long lists are checked in parts: a fault in any part refuses the whole list.
        const auto longList = [](int at, const QByteArray &bad) {
            // Builds 10000 records with ids from 0 and puts `bad` in place of the one at `at`; -1
            // matches no index and leaves the list good. A well-formed non-object at 9000 costs
            // one record, giving 9999, while a malformed entry costs the whole list.
            QByteArray out = "{\"ok\":true,\"personas\":[";
            for (int i = 0; i < 10000; ++i)
                out +=
                    (i > 0 ? "," : "") + (i == at ? bad : "{\"id\":" + QByteArray::number(i) + "}");
            return out + "]}";
        };
        QTest::newRow("long list") << 200 << longList(-1, {}) << 10000;
        QTest::newRow("long list, non-objects") << 200 << longList(9000, "[1,2]") << 9999;
        QTest::newRow("long list, a broken record in a later part")
            << 200 << longList(6001, "{\"id\":}") << -1;
        QTest::newRow("long list, broken last record")
            << 200 << longList(9999, "{\"id\":1,}") << -1;
        QTest::newRow("long list, a too deep record in a later part")
            << 200 << longList(8500, "{\"a\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}")
            << -1;
        QTest::newRow("long list, a broken non-object") << 200 << longList(7000, "[1,]") << -1;
    }
    void recordListReadsOnlyGoodReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, size);
        const auto list = RecordList::fromReply(HttpReply{status, {}, body}, "personas");
        QCOMPARE(list ? int(list->size()) : -1, size);
        // The literal reading agrees.
        const auto doc = json::parseObject(body);
        // This is the reference: a full parse of the body, then the plain conditions one by one.
        // The list must exist exactly when they hold, so a row with a wrong expected size can't
        // pass merely because the reader makes the same mistake.
        const bool good = status == 200 && doc && json::isTrue(*doc, "ok") &&
                          doc->if_contains("personas") && doc->at("personas").is_array();
        QCOMPARE(bool(list), good);
        if (list && good)
            QCOMPARE(list->size(),
                     qsizetype(json::objectsOf(doc->at("personas").get_array()).size()));

        // Read as it arrives, in pieces of any size, alone or beside a list it may share
        // records with: the same records, or none where a whole read gives none.
        if (status != 200)
            return;
        // Has {"id":1} in common with the first row, so records can be shared with a list that
        // differs overall. A new row must not hold exactly these two records: the reader would
        // report it unchanged, while the check below expects that only beside `list` itself.
        const auto other = RecordList::fromReply(
            HttpReply{200, {}, R"({"ok":true,"personas":[{"id":1},{"x":0}]})"}, "personas");
        // `list` is null for the refused replies, which then repeats reading alone. Small pieces
        // cut through strings, escapes and multi-byte characters, and the last size delivers the
        // body in one write; qMax keeps it at 1 for the empty body.
        for (const RecordList::Ptr &before : {RecordList::Ptr(), other, list})
            for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7),
                                    qMax(qsizetype(1), body.size())}) {
                const auto read = readInPieces(body, piece, before);
                const QByteArray where = QByteArray::number(piece) + "-byte pieces";
                QVERIFY2(bool(read.list) == bool(list), where);
                if (!list)
                    continue;
                // Size, the text of each record and whether non-objects were skipped must match
                // the whole read. Comparing texts and not parsed values also catches a record cut
                // or joined wrongly at a piece's edge.
                QCOMPARE(read.list->size(), list->size());
                for (qsizetype i = 0; i < list->size(); ++i)
                    QCOMPARE(read.list->textAt(i), list->textAt(i));
                QCOMPARE(read.list->hadOthers(), list->hadOthers());
                // Beside the very list it holds: that list, unchanged.
                QCOMPARE(read.unchanged, before && before == list);
                if (read.unchanged)
                    QCOMPARE(read.list, list);
            }
    }

    // A reload read beside the list shown shares the text of the records it has in common
    // with it; the records that changed, came or moved are its own.
    void recordListReaderSharesUnchangedRecords()
    {
        QList<QByteArray> records;
        for (int i = 0; i < 50; ++i)
            records.append("{\"id\":" + QByteArray::number(i) + ",\"nombres\":\"P" +
                           QByteArray::number(i) + "\"}");
        const auto shown =
            RecordList::fromReply(HttpReply{200, {}, listReply(records)}, "personas");
        QVERIFY(shown);

        // Four kinds of change: record 0 gets new text, record 10 goes, 99 comes in at index 20,
        // and record 30 moves to index 40. One out and one in keeps the count at 50.
        QList<QByteArray> next = records;
        next[0] = R"({"id":0,"nombres":"Renamed"})";
        next.removeAt(10);
        next.insert(20, R"({"id":99})");
        next.move(30, 40);
        const QByteArray body = listReply(next);
        const auto read = readInPieces(body, 4096, shown);
        QVERIFY(read.list && !read.unchanged);
        const auto whole = RecordList::fromReply(HttpReply{200, {}, body}, "personas");
        QCOMPARE(read.list->size(), whole->size());
        // Sharing is expected wherever the record's text occurs in the shown list, at any
        // position, since contains() looks at the text alone. Record 30 is therefore shared though
        // it moved, and only the renamed record and 99 lie outside the shown document.
        for (qsizetype i = 0; i < whole->size(); ++i) {
            QCOMPARE(read.list->textAt(i), whole->textAt(i));
            QCOMPARE(within(read.list->textAt(i), shown), records.contains(next[i]));
        }

        // The same records in the same order, with other spacing around them: unchanged.
        QByteArray spaced = listReply(records).replace(",{", " ,\n {");
        // The spacing lies between the records, not inside them, so their texts are still equal.
        // The reader then returns the shown list itself, the same pointer, and the new text is not
        // kept.
        const auto same = readInPieces(spaced, 3, shown);
        QVERIFY(same.unchanged);
        QCOMPARE(same.list, shown);
        // One record fewer at the end is a change.
        QVERIFY(!readInPieces(listReply(records.mid(0, 49)), 64, shown).unchanged);

        // A list that keeps less than half of the shown one's text copies what it keeps, so
        // the shown list's text is not held for a few records.
        QList<QByteArray> most = records;
        // Records 0 to 39 are new and 40 to 49 stay, so about a fifth of the shown list's text is
        // kept, well below half.
        for (int i = 0; i < 40; ++i)
            most[i] = "{\"id\":" + QByteArray::number(i) + ",\"nombres\":\"New\"}";
        const auto few = readInPieces(listReply(most), 100, shown).list;
        QVERIFY(few);
        // Holds for the ten unchanged records too: their texts equal the shown ones but lie at
        // other addresses.
        for (qsizetype i = 0; i < few->size(); ++i) {
            QCOMPARE(few->textAt(i), QByteArrayView(most[i]));
            QVERIFY(!within(few->textAt(i), shown));
        }
        // And a later reload beside that list shares its text in turn.
        const auto after = readInPieces(listReply(most), 9, few);
        QVERIFY(after.unchanged);
        QCOMPARE(after.list, few);
        // With one record of fifty changed, most of the text is kept and sharing applies again.
        // Record 44 has to point at the very bytes `few` holds; the addresses are compared
        // directly because `few` was read in pieces, and within() needs a document.
        most[45] = R"({"id":45})";
        const auto later = readInPieces(listReply(most), 9, few).list;
        QCOMPARE(later->textAt(44).data(), few->textAt(44).data());
        QCOMPARE(later->textAt(45), QByteArrayView(R"({"id":45})"));
    }

    // A long list is read in parts from guessed entry starts: whatever the text holds where
    // a guess falls, the entries are those of the literal reading, or none where it refuses.
    void recordListLongListInParts_data()
    {
        // Each row gives a template for the records and, where `bad` is not -1, one entry to
        // replace. No expected size is listed, since the test takes the right answer from a
        // literal parse of the same text.
        QTest::addColumn<QByteArray>("record"); // %1: the entry's number
        QTest::addColumn<int>("bad");           // the entry replaced by `fault`, or -1
        QTest::addColumn<QByteArray>("fault");
        const QByteArray plain = "{\"id\":%1,\"nombres\":\"Ana\",\"notas\":\"sin nada\"}";
        // Text and nested lists holding "},{" where the parts may be guessed to start.
        const QByteArray tricky = "{\"id\":%1,\"notas\":\"},{\\\"},{\\\"x\\\":[{},{}]},{\","
                                  "\"hijos\":[{\"a\":1},{\"b\":[{},{}]}]}";
        // A string that reads as entries from a guess in it on.
        const QByteArray entries =
            "{\"id\":%1,\"notas\":\"" + QByteArray("},{\\\"y\\\":1}").repeated(20) + "\"}";
        QTest::newRow("plain") << plain << -1 << QByteArray();
        QTest::newRow("a string that reads as entries") << entries << -1 << QByteArray();
        QTest::newRow("entry starts inside strings and nested lists")
            << tricky << -1 << QByteArray();
        // The one well-formed non-object must be left out of the records but still be reported by
        // hadOthers(), even when it is met far from the start of the list.
        QTest::newRow("non-objects among them") << plain << 60001 << QByteArray("[1,{}]");
        QTest::newRow("a broken record late") << plain << 150000 << QByteArray("{\"id\":}");
        QTest::newRow("a broken record late, tricky")
            << tricky << 150000 << QByteArray("{\"a\":,}");
        QTest::newRow("a missing comma") << plain << 90000 << QByteArray("{\"id\":1} {\"id\":2}");
        // The brackets balance, but the list ends early and a second one follows where the object
        // needs a key. Read on its own, each side of the cut looks like a good run of entries, so
        // the fault shows only when they are joined.
        QTest::newRow("an extra bracket")
            << plain << 120000 << QByteArray("{\"id\":1}],[{\"id\":2}");
        QTest::newRow("the last record broken") << plain << 199999 << QByteArray("{\"id\":1");
    }
    void recordListLongListInParts()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, bad);
        QFETCH(QByteArray, fault);
        QByteArray body = "{\"ok\":true,\"personas\":[";
        for (int i = 0; i < 200000; ++i) {
            if (i > 0)
                body += ',';
            // replace() changes the array it is called on, so it works on a copy and the template
            // keeps its %1 for the next entry.
            body += i == bad ? fault : QByteArray(record).replace("%1", QByteArray::number(i));
        }
        // The list is followed by another key, so the reader has to find the list's true end and
        // go on checking after it.
        body += "],\"total\":1}";
        // Guards the test's own input. The plain template has 42 bytes besides the number, which
        // gives roughly 9.7 MB for 200000 entries; a shorter template or a smaller count would
        // fail here instead of quietly testing a short list.
        QVERIFY(body.size() > 8 * 1024 * 1024);
        const auto list = RecordList::fromReply(HttpReply{200, {}, body}, "personas");
        const auto doc = json::parseObject(body);
        QCOMPARE(bool(list), bool(doc));
        if (!list)
            return;
        const json::Array &literal = doc->at("personas").as_array();
        const QList<json::Object> objects = json::objectsOf(literal);
        QCOMPARE(list->size(), qsizetype(objects.size()));
        QCOMPARE(list->hadOthers(), size_t(objects.size()) != literal.size());
        // Comparing all 200000 records would be slow, so one in 997 is taken. That stride ends at
        // 199400, which is why the last record is compared separately.
        for (qsizetype i = 0; i < list->size(); i += 997)
            QCOMPARE(list->at(i), objects[i]);
        QCOMPARE(list->at(list->size() - 1), objects.back());
    }

    // A long document is checked for UTF-8 in parts: a fault anywhere, a cut right through
    // a sequence included, refuses it, and multi-byte text across the parts is kept.
    void recordListLongTextUtf8_data()
    {
        // `fault` is the byte sequence put into the text, empty for the good row, and `size` is
        // the number of records expected, or -1 for no list.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("size");
        QTest::newRow("well formed") << QByteArray() << 2;
        QTest::newRow("a stray byte") << QByteArray("\xFF") << -1;
        QTest::newRow("a continuation alone") << QByteArray("\x82") << -1;
        QTest::newRow("a sequence cut short") << QByteArray("\xE2\x82") << -1;
        QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << -1;
    }
    void recordListLongTextUtf8()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, size);
        // 18 MB of three- and four-byte characters: wherever the parts are cut, the cut falls
        // in a sequence more often than not.
        QByteArray text;
        // Five characters make a cycle of 16 bytes: one of four and four of three. No ASCII byte
        // occurs in the text, so there is no easy place to cut it.
        for (int i = 0; text.size() < 18 * 1024 * 1024; ++i)
            text += i % 5 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";
        // The three positions are worked out before the first insertion. Rounding down to a
        // multiple of 7 does not line up with the 16-byte cycle, so a fault may also split a
        // character. The text stays malformed then: a lone continuation byte added inside a
        // sequence still leaves one too many.
        for (int at : {int(text.size() / 4), int(text.size() / 3), int(text.size() / 2)})
            if (!fault.isEmpty())
                text.insert(at - at % 7, fault);
        const QByteArray body = "{\"ok\":true,\"personas\":[{\"n\":\"" + text + "\"},{}]}";
        const auto list = RecordList::fromReply(HttpReply{200, {}, body}, "personas");
        QCOMPARE(list ? int(list->size()) : -1, size);
        if (list)
            QCOMPARE(json::text(list->at(0), "n").toUtf8(), text);
    }

    // At every depth around the reader's limit, the list is read exactly when the whole
    // document is.
    void recordListDepthAgreesWithTheDocument()
    {
        // Inside a record the brackets sit under three levels, the reply, the list and the record,
        // but under one as another key's value. The two cases therefore reach a limit on total
        // depth two steps apart, and the range runs past it on both sides.
        for (int depth = 20; depth <= 40; ++depth)
            for (const char *where : {"record", "other"}) {
                const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
                const QByteArray body = QByteArray(where) == "record"
                                            ? "{\"ok\":true,\"personas\":[{\"a\":" + deep + "}]}"
                                            : "{\"ok\":true,\"x\":" + deep + ",\"personas\":[{}]}";
                const HttpReply reply{200, {}, body};
                QCOMPARE(bool(RecordList::fromReply(reply, "personas")),
                         bool(okList(reply, "personas")));
            }
    }

    void recordListRecordsAsReceived()
    {
        // The second record has its keys out of alphabetical order, so sorting them on the way
        // into the list would be noticed below.
        const QList<json::Object> records{json::Object{{"id", 7}, {"nombres", "Ana"}},
                                          json::Object{{"b", 1}, {"a", 2}}};
        const auto list = RecordList::fromRecords(records);
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(0), records[0]);
        // Key order as received.
        QCOMPARE(std::string(list->at(1).begin()->key()), std::string("b"));
        QList<json::Object> seen;
        // The visitor gets a reference, so the object is copied to be kept. Passing {} as the
        // storage gives the copy the default memory resource, and it does not depend on the one
        // behind the visited object.
        list->forEach([&](qsizetype, const json::Object &o) { seen.append(json::Object(o, {})); });
        QCOMPARE(seen, records);
    }

    // NavBus

    void navBusNotifiesOnlyOnChange()
    {
        NavBus bus;
        std::vector<std::optional<int>> seen;
        // Records what request() says at the moment of each signal, so the vector shows the states
        // listeners pass through and not just the final one.
        connect(&bus, &NavBus::changed, this, [&] { seen.push_back(bus.request()); });
        QCOMPARE(bus.request(), std::nullopt);

        bus.goTo(2);
        // The bus started with no request, so going back to none first would change nothing, and a
        // single signal comes out.
        QCOMPARE(seen, (std::vector<std::optional<int>>{2}));

        // The same section again still reaches the listeners, after a none.
        bus.goTo(2);
        QCOMPARE(seen, (std::vector<std::optional<int>>{2, std::nullopt, 2}));

        // Moving to another section passes through none as well, adding two signals. Section 0 is
        // a real request, which is why the value is optional and does not use 0 for none.
        bus.goTo(0);
        QCOMPARE(seen, (std::vector<std::optional<int>>{2, std::nullopt, 2, std::nullopt, 0}));
        QCOMPARE(bus.request(), 0);
    }

    void navBusIsProcessWide()
    {
        QCOMPARE(&NavBus::instance(), &NavBus::instance());
        // This request stays in the shared bus after the test, since init() does not reset it. A
        // later test that reads the shared instance can't count on finding none.
        NavBus::instance().goTo(4);
        QCOMPARE(NavBus::instance().request(), 4);
    }

    // Permisos

    void permisos_data()
    {
        // The role is returned as stored, and being admin needs an exact match: "Admin" and "
        // admin" come back unchanged but do not count. No user, a null role and a missing role all
        // give an empty text and no admin rights.
        QTest::addColumn<std::optional<json::Object>>("user");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("admin");
        QTest::newRow("no user") << std::optional<json::Object>() << QString() << false;
        QTest::newRow("admin") << std::optional(json::Object{{"rol", "admin"}}) << u"admin"_qs
                               << true;
        QTest::newRow("Admin") << std::optional(json::Object{{"rol", "Admin"}}) << u"Admin"_qs
                               << false;
        QTest::newRow("padded") << std::optional(json::Object{{"rol", " admin"}}) << u" admin"_qs
                                << false;
        QTest::newRow("staff") << std::optional(json::Object{{"rol", "staff"}}) << u"staff"_qs
                               << false;
        QTest::newRow("null role")
            << std::optional(json::Object{{"rol", nullptr}}) << QString() << false;
        QTest::newRow("no role") << std::optional(json::Object{{"id", 3}}) << QString() << false;
    }
    void permisos()
    {
        QFETCH(std::optional<json::Object>, user);
        QFETCH(QString, rol);
        QFETCH(bool, admin);
        const auto auth = authWith(user);
        QCOMPARE(Permisos::rol(*auth), rol);
        QCOMPARE(Permisos::esAdmin(*auth), admin);
    }

    void permisosReadTheSignedInUser()
    {
        // The overloads without an argument read the shared AuthService, and they must see the
        // second update at once, so the role can't be remembered from the first call. The staff
        // user stays signed in there after the test.
        AuthService::instance().updateUserData(json::Object{{"rol", "admin"}});
        QVERIFY(Permisos::esAdmin());
        AuthService::instance().updateUserData(json::Object{{"rol", "staff"}});
        QCOMPARE(Permisos::rol(), u"staff"_qs);
        QVERIFY(!Permisos::esAdmin());
    }

    // AppInfo (process-wide: the defaults first)

    void appInfoDefaultsUntilLoaded()
    {
        // With no application version set, cargar() finds nothing to take and the built-in texts
        // stay. This has to run before appInfoCargar, whose rows change them for the rest of the
        // process.
        QCoreApplication::setApplicationVersion(QString());
        AppInfo::cargar();
        QCOMPARE(AppInfo::version(), u"1.0.0"_qs);
        QCOMPARE(AppInfo::build(), QString());
        QCOMPARE(AppInfo::etiqueta(), u"1.0.0"_qs);
    }

    void appInfoEtiqueta()
    {
        // The overload with arguments just puts the label together from the texts given, so it
        // neither reads nor changes the loaded version. Without a build the brackets are left out
        // too.
        QCOMPARE(AppInfo::etiqueta(u"2.3.1"_qs, u"45"_qs), u"2.3.1 (45)"_qs);
        QCOMPARE(AppInfo::etiqueta(u"2.3.1"_qs, QString()), u"2.3.1"_qs);
    }

    void appInfoCargar_data()
    {
        // The rows build on one another. The last two expect 3.1.0 because the "empty build" row
        // before them loaded it, so they fail if run alone or moved. In "-9" the version part is
        // empty, so its build 9 is dropped as well.
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("etiqueta");
        QTest::newRow("version and build")
            << u"2.3.1-45"_qs << u"2.3.1"_qs << u"45"_qs << u"2.3.1 (45)"_qs;
        QTest::newRow("version only") << u"2.4.0"_qs << u"2.4.0"_qs << QString() << u"2.4.0"_qs;
        // The split is at the last dash, so a version may contain dashes itself: "3.0.0-rc-7"
        // gives "3.0.0-rc" and build "7".
        QTest::newRow("last dash")
            << u"3.0.0-rc-7"_qs << u"3.0.0-rc"_qs << u"7"_qs << u"3.0.0-rc (7)"_qs;
        QTest::newRow("empty build") << u"3.1.0-"_qs << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
        // Nothing usable: the last good texts stay.
        QTest::newRow("nothing") << QString() << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
        QTest::newRow("build only") << u"-9"_qs << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
    }
    void appInfoCargar()
    {
        QFETCH(QString, appVersion);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, etiqueta);
        QCoreApplication::setApplicationVersion(appVersion);
        AppInfo::cargar();
        QCOMPARE(AppInfo::version(), version);
        QCOMPARE(AppInfo::build(), build);
        QCOMPARE(AppInfo::etiqueta(), etiqueta);
    }

    // Reply readers

    void replyReaders_data()
    {
        // "Falló" is the fallback the test passes in, expected where the error is missing, null or
        // empty; a number such as 404 is given as text. An id may be a whole number or text
        // holding one, with spaces around it, but "x" and 2.5 give none.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::newRow("both") << R"({"error":"Sin permiso","id":7})"
                              << "Sin permiso" << 7LL;
        QTest::newRow("id as text") << R"({"id":" 12 "})"
                                    << "Falló" << 12LL;
        QTest::newRow("null error") << R"({"error":null,"id":null})"
                                    << "Falló" << -1LL;
        QTest::newRow("empty error") << R"({"error":"","id":"x"})"
                                     << "Falló" << -1LL;
        QTest::newRow("numeric error") << R"({"error":404,"id":2.5})"
                                       << "404" << -1LL;
        QTest::newRow("nothing") << "{}"
                                 << "Falló" << -1LL;
    }
    void replyReaders()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(qint64, id);
        const auto r = json::parseObject(reply.toUtf8());
        QVERIFY(r);
        QCOMPARE(json::errorText(*r, u"Falló"_qs), error);
        // -1 stands for "no id" in the rows; the reader itself returns an empty optional.
        QCOMPARE(json::idOf(*r).value_or(-1), id);
    }

    // isMobile

    void mobileWidth_data()
    {
        // The limit is 900 and is itself not mobile. 899.5 shows that the width is compared as it
        // is, without rounding up to 900 first.
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("899.5") << 899.5 << true;
        QTest::newRow("900") << 900.0 << false;
        QTest::newRow("1280") << 1280.0 << false;
        QTest::newRow("0") << 0.0 << true;
    }
    void mobileWidth()
    {
        QFETCH(qreal, width);
        QFETCH(bool, mobile);
        QCOMPARE(isMobileWidth(width), mobile);
    }

    void mobileFollowsTheTopLevelWindow()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        // The child stays 300 wide throughout, which would count as mobile by itself. The answer
        // for it after the window grows tells whether its own width or the window's is used.
        child->resize(300, 200);
        window.resize(899, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(isMobile(child));
        QVERIFY(isMobile(&window));

        window.resize(900, 700);
        // A window system may apply a resize later, so the test waits for the new width before
        // asking again.
        QTRY_COMPARE(window.width(), 900);
        QVERIFY(!isMobile(child));
        // Without a widget there is no window to measure, and the answer is the wide layout.
        QVERIFY(!isMobile(nullptr));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it has to be
// included here, after the full declaration; without it the meta-object would be undefined at link
// time.
BRIVANA_TEST_MAIN(TestCoreFacilities)
#include "tst_core_facilities.moc"
