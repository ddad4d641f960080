#pragma once

// The shape every list section shares: a header with its subtitle and actions, a toolbar
// (search, filters), the count line, the body (progress while nothing is shown, the grid
// inside pull-to-refresh, or the empty state), an optional footer; and the loading: the
// list held in memory or the cached one first, then the server's, with numbered loads so
// that only the newest load changes the list and the cache. Decoding and whatever the
// section derives from a list run on a worker; the user-interface thread swaps it in.

#include "services/http_client.h"
#include "services/record_list.h"

#include <QIcon>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace brivana {

class BvEmptyState;

namespace ui {

class CardGridView;
class PullToRefresh;
class RefreshTick;

class ListSection : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString cacheName;   // empty: no cache
        QString path;        // the list's GET
        std::string listKey; // where the list is in the reply
        RefreshTick *tick = nullptr;
        // For a reply or a cache entry that holds more than the list; each runs on a worker.
        // How a reply becomes the list (none: RecordList::fromReply under listKey).
        std::function<RecordList::Ptr(const std::optional<HttpReply> &)> readReply = {};
        // How the cache entry is read (none: DataCache::loadList) and written (none: the
        // list's own text as the entry's data).
        std::function<RecordList::Ptr(const QString &name)> readCache = {};
        std::function<void(const QString &name, RecordList::Ptr list)> writeCache = {};
        // Every load shows the progress, not only one with nothing to show.
        bool progressOnEveryLoad = false;
        // On a worker, the server's list reduced to what the section keeps (and caches);
        // none makes the read a failed one.
        std::function<RecordList::Ptr(const RecordList::Ptr &)> reduce = {};
    };
    using Derived = std::shared_ptr<const void>;

    explicit ListSection(Config config, QWidget *parent = nullptr);
    ~ListSection() override;

    bool isLoading() const { return _loading; }
    const RecordList::Ptr &list() const { return _list; }
    CardGridView *grid() const { return _grid; }
    PullToRefresh *pullToRefresh() const { return _pull; }

    // Loads the list from the server (the section's `_load`).
    QCoro::Task<void> load();

    // Drops a reference on a worker thread, so a long list is freed there when it was the last.
    static void releaseLater(std::shared_ptr<const void> p);

protected:
    // Starts loading once the section is first shown: call from the subclass's constructor.
    void _start();
    void showEvent(QShowEvent *event) override;

    void setSubtitle(const QString &text);
    QHBoxLayout *headerActions() const { return _actions; }
    QFrame *header() const { return _header; }
    void setToolbar(QWidget *toolbar);
    void setFooter(QWidget *footer);
    // The section's side margin: header, count line and grid.
    void setInset(int margin);
    void setCount(const QString &text);
    // The count line in the overline style, in the muted colour.
    void setCountOverline();
    // Rebuilt only when the message or the action label changes.
    void setEmpty(const QIcon &icon, const QString &message, const QString &action,
                  std::function<void()> onAction);
    // Shows progress while loading, else the grid when `conFilas`, else the empty state.
    void showBody(bool conFilas);
    BvEmptyState *emptyState() const { return _empty; }

    // On a worker, for each new list: what the section derives from it (an index, an order).
    virtual std::function<Derived(const RecordList::Ptr &)> _deriver() const { return {}; }
    // A new list to show, with what was derived from it.
    virtual void _adopt(RecordList::Ptr list, Derived derived) = 0;
    // The loading state changed or a read failed: show what is current.
    virtual void _refresh() = 0;
    // The list's read; a 200 reply's body goes to `sink` when there is one.
    virtual QCoro::Task<std::optional<HttpReply>> _fetch(std::shared_ptr<BodySink> sink);

private:
    void _begin();
    QCoro::Task<void> _loadCachedThenFresh();
    void _take(RecordList::Ptr list, Derived derived, bool fromServer);
    // The server's list into the section's cache entry, on a worker (not waited for).
    void _saveCache(const RecordList::Ptr &list);

    Config _config;
    RecordList::Ptr _list;
    bool _loading = true;
    bool _countOverline = false;
    bool _startPending = false;
    // Loads overlap; only the newest one's result is taken.
    quint64 _loadSeq = 0;

    QFrame *_header = nullptr;
    QLabel *_subtitle = nullptr;
    QHBoxLayout *_actions = nullptr;
    QVBoxLayout *_root = nullptr;
    QWidget *_toolbar = nullptr;
    QLabel *_count = nullptr;
    QStackedWidget *_body = nullptr;
    CardGridView *_grid = nullptr;
    PullToRefresh *_pull = nullptr;
    QWidget *_emptyHost = nullptr;
    BvEmptyState *_empty = nullptr;
    QString _emptyKey;
    int _inset = 16;
};

} // namespace ui
} // namespace brivana
