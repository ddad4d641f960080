#pragma once

// The shape every list section shares: a header with its subtitle and its create action, a
// toolbar (search, filters), the count line, the body (progress while nothing is shown, the
// grid inside pull-to-refresh, or the empty and no-results states), an optional footer, the
// options of a card and the confirmed deletion; and the loading: the list held in memory or
// the cached one first, then the server's, with numbered loads so that only the newest load
// changes the list and the cache. Decoding and the index a section builds from a list run on
// a worker; the user-interface thread swaps it in, and the old index is freed on a worker.
//
// A screen derives from `ListSectionOf<Indice>` and supplies its path, cache and list names,
// its texts, how it builds its index (`_indexer`) and shows it (`_adoptIndex`), its rows and
// delegate (`setCards`) and its menu entries (`_menuEntries`).

#include "services/http_client.h"
#include "services/json.h"
#include "services/record_list.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QAbstractItemDelegate;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QRect;
class QStackedWidget;
class QVBoxLayout;

namespace brivana {

class BvEmptyState;
class BvSearchBar;

namespace ui {

class CardGridView;
class PullToRefresh;
class RecordListModel;
class RefreshTick;

class ListSection : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString cacheName;   // empty: no cache
        QString path;        // the list's GET
        std::string listKey; // where the list is in the reply
        RefreshTick *tick = nullptr;
        // Every load shows the progress, not only one with nothing to show.
        bool progressOnEveryLoad = false;
        // The count line's text for the rows shown ("%1 CASTINGS"); empty: the screen sets it.
        QString count = {};
        // No count line at all.
        bool noCountLine = false;
        // The empty state (its icon in gold): `empty` with `reload` to load again (no label,
        // no button); with a search text, `noResults` with `clear`, which empties the search.
        // An empty `empty`: the screen sets the state itself.
        QString emptyIcon = {};
        QString empty = {};
        QString noResults = {};
        QString reload = QStringLiteral("Recargar");
        QString clear = QStringLiteral("Limpiar");
    };
    using Derived = std::shared_ptr<const void>;

    explicit ListSection(Config config, QWidget *parent = nullptr);
    ~ListSection() override;

    bool isLoading() const { return _loading; }
    const RecordList::Ptr &list() const { return _list; }
    CardGridView *grid() const { return _grid; }
    PullToRefresh *pullToRefresh() const { return _pull; }
    RecordListModel *model() const { return _model; }

    // What the section shows, for the tests and the screenshots.
    QLabel *countLine() const { return _count; }
    QString subtitle() const;
    QPushButton *createButton() const { return _createButton; }
    BvSearchBar *searchBar() const { return _search; }
    BvEmptyState *emptyState() const { return _empty; }
    bool showsProgress() const;
    bool showsEmpty() const;
    // Opens the options menu of a row, as its button does; the menu last opened.
    void openMenu(int row);
    QMenu *optionsMenu() const;

    // Loads the list from the server (the section's `_load`).
    QCoro::Task<void> load();

    // Drops a reference on a worker thread, so a long list is freed there when it was the last.
    static void releaseLater(std::shared_ptr<const void> p);
    // Whether a section's worker (a read, a decoding, an index, a release) is still at work.
    // Nothing waits for them at exit.
    static bool workInProgress();
    // Runs `f` on the sections' workers, counted by workInProgress; not waited for.
    static void runOnWorker(std::function<void()> f);

protected:
    // One entry of a card's options menu; it runs from the event loop.
    struct MenuItem {
        const char *value;
        QString label;
        QString icon;
        std::function<void()> run;
        QColor color = {};
    };
    // A confirmed deletion: the dialog, the post with `id`, the snack bar and the reload.
    struct Deletion {
        QString title;
        QString question;
        QString endpoint;
        QString id;
        QString done;
        // The snack bar's text for a failed post (none: the reply's error, else "Error").
        QString (*failure)(const json::Object &reply) = nullptr;
    };

    // Starts loading once the section is first shown: call from the subclass's constructor.
    void _start();
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Wide layout (not phone width), and the side margin that goes with it.
    bool _isWide() const;
    int _sideMargin() const;

    void setSubtitle(const QString &text);
    // Titles of the screen's own in the header, in place of the subtitle.
    void setTitles(QWidget *titles);
    QHBoxLayout *headerActions() const { return _actions; }
    QFrame *header() const { return _header; }
    // The create action, shown while `_canCreate()`: in the header, "text" beside the icon
    // when wide and a square with only the icon when narrow; or floating, a round button
    // in the bottom corner named "text".
    enum class CreateStyle { Header, Floating };
    void setCreateAction(const QString &text, std::function<void()> onCreate,
                         CreateStyle style = CreateStyle::Header);
    // The search field; each edit runs `_filter()`.
    BvSearchBar *makeSearch(const QString &placeholder);
    // A search field the screen's own toolbar made, which reports its edits itself.
    void setSearchBar(BvSearchBar *search);
    QString searchText() const;
    void setToolbar(QWidget *toolbar);
    void setFooter(QWidget *footer);
    // The rows' model and the delegate that paints them on the grid; a tap runs `onTap`,
    // the menu button found by `menuHit` opens `_menuEntries`.
    void setCards(RecordListModel *model, QAbstractItemDelegate *delegate,
                  std::function<void(int row)> onTap = {},
                  std::function<QRect(const QModelIndex &, const QRect &cell)> menuHit = {});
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
    // The count line, the empty state from the config's texts and the body, for `shown` rows.
    void showRows(qsizetype shown);
    // Runs `f` from the event loop, so a button may be rebuilt by what it starts.
    void _later(std::function<void()> f);
    QCoro::Task<void> _confirmDeletion(Deletion deletion);
    // A card's options as a bottom sheet named `name` (its entries text buttons named by
    // their values); the chosen entry runs once the sheet is closed.
    QCoro::Task<void> _showOptionsSheet(int row, QString name);

    virtual bool _canCreate() const { return true; }
    // The rows again for the search text and the screen's own filters.
    virtual void _filter() {}
    // A card's options; none: no menu.
    virtual QList<MenuItem> _menuEntries(int row) { return (void)row, QList<MenuItem>{}; }

    // For a reply or a cache entry that holds more than the list; each runs on a worker.
    // How a reply becomes the list (none: RecordList::fromReply under the list key, read as
    // it arrives).
    virtual std::function<RecordList::Ptr(const std::optional<HttpReply> &)> _replyReader() const
    {
        return {};
    }
    // How the cache entry is read (none: DataCache::loadList) and written (none: the list's
    // own text as the entry's data).
    virtual std::function<RecordList::Ptr(const QString &name)> _cacheReader() const { return {}; }
    // How the cache entry and what is derived from it are read together (none: the reader
    // above, then the deriver); no list: no entry.
    virtual std::function<std::pair<RecordList::Ptr, Derived>(const QString &name)>
    _cacheLoader() const
    {
        return {};
    }
    virtual std::function<void(const QString &name, RecordList::Ptr list)> _cacheWriter() const
    {
        return {};
    }

    // On a worker, for each new list: what the section derives from it.
    virtual std::function<Derived(const RecordList::Ptr &)> _deriver() const = 0;
    // A new list to show, with what was derived from it.
    virtual void _adopt(RecordList::Ptr list, Derived derived) = 0;
    // The loading state changed, a read failed or the width crossed the breakpoint.
    virtual void _refresh() = 0;

private:
    void _begin();
    // The cache entry under load `ticket`, then the server's list.
    QCoro::Task<void> _loadCachedThenFresh(quint64 ticket);
    void _take(RecordList::Ptr list, Derived derived, bool fromServer);
    // The server's list into the section's cache entry, on a worker (not waited for).
    void _saveCache(const RecordList::Ptr &list);
    void _restyleChrome();
    void _syncCreate();
    void _placeFloating();
    void _popMenu(int row, const QPoint &at);

    Config _config;
    RecordList::Ptr _list;
    bool _loading = true;
    bool _countOverline = false;
    bool _startPending = false;
    // The section was first shown in this turn of the event loop and not asked to reload since.
    bool _opening = false;
    bool _wide = false;
    // Loads overlap; only the newest one's result is taken.
    quint64 _loadSeq = 0;

    QFrame *_header = nullptr;
    QLabel *_subtitle = nullptr;
    QHBoxLayout *_actions = nullptr;
    QPushButton *_createButton = nullptr;
    QString _createText;
    bool _createFloating = false;
    std::function<void()> _onCreate;
    QVBoxLayout *_root = nullptr;
    QWidget *_toolbar = nullptr;
    BvSearchBar *_search = nullptr;
    QLabel *_count = nullptr;
    QStackedWidget *_body = nullptr;
    CardGridView *_grid = nullptr;
    RecordListModel *_model = nullptr;
    PullToRefresh *_pull = nullptr;
    std::function<QRect(const QModelIndex &, const QRect &cell)> _menuHit;
    QPointer<QMenu> _menu;
    QWidget *_emptyHost = nullptr;
    BvEmptyState *_empty = nullptr;
    QString _emptyKey;
    int _inset = 16;
};

// A list section whose screen builds an `Indice` from each list, on a worker.
template <class Indice> class ListSectionOf : public ListSection {
public:
    using ListSection::ListSection;
    using Index = std::shared_ptr<const Indice>;

    // The index of the list shown; none before the first list.
    const Index &indice() const { return _indice; }

protected:
    // How a list's index is built; it runs on a worker.
    virtual std::function<Index(const RecordList::Ptr &)> _indexer() const = 0;
    // A new list and its index (`indice()`) to show.
    virtual void _adoptIndex(const RecordList::Ptr &list) = 0;

private:
    std::function<Derived(const RecordList::Ptr &)> _deriver() const final
    {
        return [index = _indexer()](const RecordList::Ptr &list) -> Derived { return index(list); };
    }
    void _adopt(RecordList::Ptr list, Derived derived) final
    {
        Index old = std::exchange(_indice, std::static_pointer_cast<const Indice>(derived));
        // A list held in memory by a section that derived nothing from it.
        if (!_indice)
            _indice = _indexer()(list);
        _adoptIndex(list);
        // Freeing a long list's index takes a while: not on this thread.
        releaseLater(std::move(old));
    }

    Index _indice;
};

} // namespace ui
} // namespace brivana
