#include "ui/list_section.h"

#include "services/auth_service.h"
#include "services/data_cache.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/pull_to_refresh.h"
#include "ui/record_list_model.h"
#include "ui/refresh_tick.h"
#include "ui/snack_bar.h"
#include "utils/responsive.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/menu_entry.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCoro/QCoroFuture>

namespace brivana::ui {

namespace {
enum Page { kProgress, kGrid, kEmpty };

constexpr int kReleaseDelayMs = 400;
constexpr int kWideInset = AppMetrics::space32;
constexpr int kNarrowInset = AppMetrics::space16;
// The create action when narrow: a square holding only its icon.
constexpr int kSquareButton = 44;
constexpr int kFabSize = 56;
constexpr int kFabMargin = AppMetrics::space16;
// How long a section waits for its first frame before reading its cache all the same (a
// window covered or minimised paints nothing).
constexpr int kFirstFrameWaitMs = 100;

// Runs `f` from the event loop once `w` has painted, that is after the frame is out, or after
// kFirstFrameWaitMs without a paint.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget *w, std::function<void()> f)
        : QObject(w)
        , _widget(w)
        , _f(std::move(f))
    {
        w->installEventFilter(this);
        _timer = startTimer(kFirstFrameWaitMs);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            _run();
        return false;
    }
    void timerEvent(QTimerEvent *) override { _run(); }

private:
    void _run()
    {
        if (!_f)
            return;
        killTimer(_timer);
        _widget->removeEventFilter(this);
        QTimer::singleShot(0, _widget, std::exchange(_f, {}));
        deleteLater();
    }

    QWidget *_widget;
    std::function<void()> _f;
    int _timer = 0;
};

void afterFirstFrame(QWidget *w, std::function<void()> f)
{
    new AfterFirstFrame(w, std::move(f));
}

// Holds the count line with no layout of its own, so that a new count repaints the line and
// runs no layout above it; only a change of the line's height (its font or margins) does.
// The line takes the whole width it is given.
class CountHolder : public QWidget {
public:
    explicit CountHolder(QLabel *line)
        : _line(line)
    {
        line->setParent(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {0, _line->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *e) override
    {
        // The line asks this holder, not a layout, whenever its hints may have changed.
        if (e->type() == QEvent::LayoutRequest && _line->sizeHint().height() != height())
            updateGeometry();
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent *) override { _line->setGeometry(rect()); }

private:
    QLabel *_line;
};

struct Taken {
    RecordList::Ptr list;
    ListSection::Derived derived;
    bool unchanged = false; // the very text of the list shown
};

// The sections' reading, decoding and indexing run on a pool of their own that is never
// destroyed, so that nothing joins it at exit: a quit does not wait for a long list.
struct Workers {
    QThreadPool pool;
    std::atomic<int> running{0}; // submitted and not yet ended
};

Workers &workers()
{
    static auto *w = new Workers;
    return *w;
}

template <class F> auto onWorker(F f)
{
    Workers &w = workers();
    ++w.running;
    return QtConcurrent::run(&w.pool, [f = std::move(f)]() mutable {
        const auto done = qScopeGuard([] { --workers().running; });
        return f();
    });
}
} // namespace

ListSection::ListSection(Config config, QWidget *parent)
    : QWidget(parent)
    , _config(std::move(config))
{
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);

    _header = new QFrame;
    _header->setObjectName(QStringLiteral("listHeader"));
    AppTheme::setSurfaceRole(_header, SurfaceRole::AppBar);
    _actions = new QHBoxLayout(_header);
    _actions->setSpacing(AppMetrics::space8);
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("subtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    AppText::setRole(_subtitle, TextRole::BodyMedium);
    _subtitle->setWordWrap(true);
    _actions->addWidget(_subtitle, 1);
    _root->addWidget(_header);

    _count = new QLabel;
    _count->setObjectName(QStringLiteral("countLabel"));
    AppText::setRole(_count, TextRole::LabelMedium);
    _root->addWidget(new CountHolder(_count));

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("listBody"));
    auto *progressPage = new QWidget;
    auto *pl = new QVBoxLayout(progressPage);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    _body->addWidget(progressPage);

    _grid = new CardGridView;
    _grid->setObjectName(QStringLiteral("listGrid"));
    _pull = new PullToRefresh(_grid, [this]() -> QCoro::Task<void> { return load(); });
    _body->addWidget(_grid);

    _emptyHost = new QWidget;
    new QVBoxLayout(_emptyHost);
    _body->addWidget(_emptyHost);
    _root->addWidget(_body, 1);

    _restyleChrome();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyleChrome(); });
    _wide = _isWide();
    setInset(_inset);
}

ListSection::~ListSection() = default;

void ListSection::_restyleChrome()
{
    const Palette &pal = AppTheme::of(this);
    for (QLabel *l : {_subtitle, _count}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, pal.muted);
        l->setPalette(lp);
    }
    if (_countOverline)
        AppText::apply(_count, AppText::overline(pal.muted));
    _header->setStyleSheet(QStringLiteral("QFrame#listHeader { border: none;"
                                          " border-bottom: %1px solid %2; }")
                               .arg(AppMetrics::hairline)
                               .arg(AppTheme::css(pal.outline)));
    if (_createButton)
        _createButton->setIcon(AppIcons::icon(QStringLiteral("add"), pal.onPrimary));
}

bool ListSection::_isWide() const
{
    return !isMobile(this);
}

int ListSection::_sideMargin() const
{
    return _isWide() ? kWideInset : kNarrowInset;
}

void ListSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_createButton && _createFloating)
        _placeFloating();
    // The window crossed the breakpoint: the layout of the other width.
    const bool wide = _isWide();
    if (wide != _wide) {
        _wide = wide;
        _refresh();
    }
}

void ListSection::_later(std::function<void()> f)
{
    QTimer::singleShot(0, this, std::move(f));
}

QString ListSection::subtitle() const
{
    return _subtitle->text();
}

bool ListSection::showsProgress() const
{
    return _body->currentIndex() == kProgress;
}

bool ListSection::showsEmpty() const
{
    return _body->currentIndex() == kEmpty;
}

void ListSection::_start()
{
    // Nothing is read until the section is first shown: a section built behind another one
    // costs start-up nothing.
    _startPending = true;
    if (isVisible())
        _begin();
}

void ListSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_startPending)
        _begin();
}

void ListSection::_begin()
{
    _startPending = false;
    if (_config.tick)
        connect(_config.tick, &RefreshTick::changed, this, [this] {
            // The shell shows a section and asks it to reload in one go: the load of the
            // opening answers that first ask.
            if (_opening) {
                _opening = false;
                return;
            }
            load();
        });
    _opening = true;
    QTimer::singleShot(0, this, [this] { _opening = false; });
    // Made again (the window crossed the breakpoint): the list in memory shows at once.
    if (!_config.cacheName.isEmpty())
        if (auto held = DataCache::held(_config.cacheName)) {
            ++_loadSeq;
            _loading = false;
            _take(held->list, held->derived, false);
            load();
            return;
        }
    if (_config.cacheName.isEmpty()) {
        load();
        return;
    }
    // The entry is read once the section's first frame is out: a long list's read takes every
    // core and the memory map, and the frame the opening asked for would wait for it.
    const quint64 ticket = ++_loadSeq;
    afterFirstFrame(this, [this, ticket] {
        // A load asked for meanwhile decides the list.
        if (ticket == _loadSeq)
            _loadCachedThenFresh(ticket);
    });
}

void ListSection::setSubtitle(const QString &text)
{
    _subtitle->setText(text);
}

void ListSection::setTitles(QWidget *titles)
{
    _subtitle->hide();
    _actions->insertWidget(0, titles, 1);
}

void ListSection::setCreateAction(const QString &text, std::function<void()> onCreate,
                                  CreateStyle style)
{
    _createFloating = style == CreateStyle::Floating;
    _createButton = new QPushButton(_createFloating ? this : nullptr);
    _createButton->setObjectName(QStringLiteral("createButton"));
    _createText = text;
    _onCreate = std::move(onCreate);
    connect(_createButton, &QPushButton::clicked, this, [this] { _later(_onCreate); });
    if (_createFloating) {
        _createButton->setAccessibleName(text);
        AppTheme::setButtonVariant(_createButton, ButtonVariant::Fab);
        _createButton->setFixedSize(kFabSize, kFabSize);
    } else {
        AppTheme::setButtonVariant(_createButton, ButtonVariant::Elevated);
        _actions->addWidget(_createButton);
    }
    _restyleChrome();
    _syncCreate();
}

void ListSection::_placeFloating()
{
    _createButton->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    _createButton->raise();
}

void ListSection::_syncCreate()
{
    if (!_createButton)
        return;
    _createButton->setVisible(_canCreate());
    if (_createFloating) {
        _placeFloating();
    } else if (_isWide()) {
        _createButton->setText(_createText);
        _createButton->setMinimumSize(0, 0);
        _createButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _createButton->setText(QString());
        _createButton->setFixedSize(kSquareButton, kSquareButton);
    }
}

BvSearchBar *ListSection::makeSearch(const QString &placeholder)
{
    setSearchBar(new BvSearchBar(placeholder));
    connect(_search, &BvSearchBar::changed, this, [this] { _filter(); });
    return _search;
}

void ListSection::setSearchBar(BvSearchBar *search)
{
    _search = search;
    _search->setObjectName(QStringLiteral("searchField"));
}

QString ListSection::searchText() const
{
    return _search ? _search->text() : QString();
}

void ListSection::setCards(RecordListModel *model, QAbstractItemDelegate *delegate,
                           std::function<void(int row)> onTap,
                           std::function<QRect(const QModelIndex &, const QRect &cell)> menuHit)
{
    _model = model;
    _grid->setItemDelegate(delegate);
    _grid->setModel(model);
    if (onTap)
        connect(_grid, &CardGridView::tapped, this,
                [onTap = std::move(onTap)](const QModelIndex &i) { onTap(i.row()); });
    if (menuHit) {
        _menuHit = menuHit;
        _grid->setMenuHit(std::move(menuHit));
        connect(_grid, &CardGridView::menuRequested, this,
                [this](const QModelIndex &i, const QPoint &at) { _popMenu(i.row(), at); });
    }
}

void ListSection::openMenu(int row)
{
    if (!_menuHit || !_model)
        return;
    const QRect b = _menuHit(_model->index(row), _grid->cellRect(row));
    if (!b.isEmpty())
        _popMenu(row, _grid->viewport()->mapToGlobal(b.bottomLeft()));
}

QMenu *ListSection::optionsMenu() const
{
    return _menu;
}

void ListSection::_popMenu(int row, const QPoint &at)
{
    const QList<MenuItem> items = _menuEntries(row);
    if (items.isEmpty())
        return;
    auto *menu = new QMenu(this);
    _menu = menu;
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem &item : items) {
        QAction *act = MenuEntry::add(menu, item.value, item.label, item.icon, item.color);
        connect(act, &QAction::triggered, this, [this, run = item.run] { _later(run); });
    }
    menu->popup(at);
}

QCoro::Task<void> ListSection::_confirmDeletion(Deletion deletion)
{
    QPointer self(this);
    const bool si = co_await confirmDelete(this, deletion.title, deletion.question);
    if (!self || !si)
        co_return;
    const Fields fields{{QStringLiteral("id"), deletion.id}};
    const json::Object r = co_await AuthService::instance().post(deletion.endpoint, fields);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        showSnackBar(this, deletion.done);
        co_await load();
        co_return;
    }
    showSnackBar(this, deletion.failure ? deletion.failure(r)
                                        : json::errorText(r, QStringLiteral("Error")));
}

QCoro::Task<void> ListSection::_showOptionsSheet(int row, QString name)
{
    QPointer self(this);
    const QList<MenuItem> items = _menuEntries(row);
    if (items.isEmpty())
        co_return;
    auto *sheet = new QWidget;
    sheet->setObjectName(name);
    auto *l = new QVBoxLayout(sheet);
    l->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                          AppMetrics::space24);
    l->setSpacing(AppMetrics::space4);
    const Palette &pal = AppTheme::of(this);
    for (const MenuItem &item : items) {
        const QColor color = item.color.isValid() ? item.color : pal.foreground;
        const QString value = QString::fromLatin1(item.value);
        auto *b = new QPushButton(item.label);
        b->setObjectName(value);
        AppTheme::setButtonVariant(b, ButtonVariant::Text);
        b->setIcon(AppIcons::icon(item.icon, color));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; }")
                             .arg(AppTheme::css(color)));
        l->addWidget(b);
        QPointer<QWidget> m(sheet);
        connect(b, &QPushButton::clicked, sheet, [m, value] {
            if (auto *nav = Navigator::of(m))
                nav->popRoute(m, value);
        });
    }
    const QVariant elegido = co_await showBottomSheet(this, sheet);
    if (!self)
        co_return;
    for (const MenuItem &item : items)
        if (elegido.toString() == QLatin1String(item.value)) {
            item.run();
            break;
        }
}

void ListSection::setToolbar(QWidget *toolbar)
{
    _toolbar = toolbar;
    _root->insertWidget(_root->indexOf(_count->parentWidget()), toolbar);
}

void ListSection::setFooter(QWidget *footer)
{
    _root->addWidget(footer);
}

void ListSection::setInset(int margin)
{
    _inset = margin;
    _header->layout()->setContentsMargins(margin, AppMetrics::space12 + 2, margin,
                                          AppMetrics::space12 + 2);
    _count->setContentsMargins(margin, AppMetrics::space4 + 2, margin, AppMetrics::space8);
    _grid->setMargins(margin, 0, AppMetrics::space24);
}

void ListSection::setCount(const QString &text)
{
    _count->setText(text);
}

void ListSection::setCountOverline()
{
    _countOverline = true;
    _count->setProperty(AppTheme::textRoleProperty, QVariant());
    AppTheme::repolish(_count);
    AppText::apply(_count, AppText::overline(AppTheme::of(this).muted));
}

void ListSection::setEmpty(const QIcon &icon, const QString &message, const QString &action,
                           std::function<void()> onAction)
{
    const QString key = message + QChar(0) + action;
    if (_empty && key == _emptyKey)
        return;
    _emptyKey = key;
    if (_empty)
        _empty->deleteLater();
    // The action runs from the event loop: it may rebuild this very state.
    QPointer<ListSection> self(this);
    // No label or no action: no button.
    const bool conAccion = !action.isEmpty() && onAction;
    _empty =
        new BvEmptyState(icon, message, conAccion ? std::optional<QString>(action) : std::nullopt,
                         conAccion ? std::function<void()>([self, onAction = std::move(onAction)] {
                             QTimer::singleShot(0, self, [onAction] { onAction(); });
                         })
                                   : std::function<void()>());
    _empty->setObjectName(QStringLiteral("emptyState"));
    _emptyHost->layout()->addWidget(_empty);
}

void ListSection::showBody(bool conFilas)
{
    _count->parentWidget()->setVisible(!_loading && !_config.noCountLine);
    _body->setCurrentIndex(_loading ? kProgress : conFilas ? kGrid : kEmpty);
    _syncCreate();
}

void ListSection::showRows(qsizetype shown)
{
    if (!_config.count.isEmpty())
        setCount(_config.count.arg(shown));
    if (!_loading && shown == 0 && !_config.empty.isEmpty()) {
        const bool buscando = !_config.noResults.isEmpty() && !searchText().isEmpty();
        const QIcon icon = AppIcons::icon(_config.emptyIcon, AppTheme::of(this).gold);
        if (buscando)
            setEmpty(icon, _config.noResults, _config.clear, [this] {
                _search->setText(QString());
                _filter();
            });
        else
            setEmpty(icon, _config.empty, _config.reload, [this] { load(); });
    }
    showBody(shown > 0);
}

QCoro::Task<void> ListSection::_loadCachedThenFresh(quint64 ticket)
{
    QPointer self(this);
    const QString name = _config.cacheName;
    const auto derive = _deriver();
    const auto read = _cacheReader();
    const auto loadCached = _cacheLoader();
    QFuture<Taken> work = onWorker([name, derive, read, loadCached]() -> Taken {
        if (loadCached) {
            auto [list, derived] = loadCached(name);
            return {std::move(list), std::move(derived)};
        }
        RecordList::Ptr list = read ? read(name) : DataCache::loadList(name);
        if (!list)
            return {};
        return {list, derive ? derive(list) : Derived()};
    });
    Taken cached = co_await work;
    if (!self)
        co_return;
    // A load started meanwhile (a refresh) decides the list.
    if (ticket == _loadSeq && cached.list) {
        _loading = false;
        _take(std::move(cached.list), std::move(cached.derived), false);
    }
    co_await load();
}

QCoro::Task<void> ListSection::load()
{
    QPointer self(this);
    const quint64 ticket = ++_loadSeq;
    if ((!_list || _list->isEmpty() || _config.progressOnEveryLoad) && !_loading) {
        _loading = true;
        _refresh();
    }
    const std::string key = _config.listKey;
    const auto derive = _deriver();
    const auto read = _replyReader();
    // A list shown as the server sends it is read as it arrives, sharing the text of the
    // records it has in common with the list shown: a reload never holds a second copy.
    std::shared_ptr<RecordList::Reader> reader;
    if (!read)
        reader = std::make_shared<RecordList::Reader>(key, _list);
    QCoro::Task<std::optional<HttpReply>> fetch =
        AuthService::instance().getList(_config.path, reader);
    const std::optional<HttpReply> reply = co_await std::move(fetch);
    if (!self || ticket != _loadSeq) {
        // What the reader took of a long list is freed away from this thread.
        releaseLater(std::move(reader));
        co_return;
    }
    QFuture<Taken> work = onWorker([reply, key, derive, read, reader]() -> Taken {
        if (reader) {
            if (!reply || reply->status != 200)
                return {};
            RecordList::Reader::Result r = reader->finish();
            if (!r.list || r.unchanged)
                return {r.list, {}, r.unchanged};
            return {r.list, derive ? derive(r.list) : Derived()};
        }
        RecordList::Ptr list = read ? read(reply) : RecordList::fromReply(reply, key);
        if (!list)
            return {};
        return {list, derive ? derive(list) : Derived()};
    });
    Taken fresh = co_await work;
    releaseLater(std::move(reader));
    if (!self || ticket != _loadSeq)
        co_return;
    _loading = false;
    if (!fresh.list) {
        _refresh();
        co_return;
    }
    if (fresh.unchanged) {
        if (fresh.list == _list) {
            // Still the list shown: only the cache is written again, with its new time.
            _saveCache(_list);
            _refresh();
            co_return;
        }
        // Another list was taken meanwhile (the cache's): this one is made ready after all.
        Derived derived;
        if (derive) {
            QFuture<Derived> deriving =
                onWorker([derive, list = fresh.list] { return derive(list); });
            derived = co_await deriving;
        }
        if (!self || ticket != _loadSeq)
            co_return;
        fresh.derived = std::move(derived);
    }
    _take(std::move(fresh.list), std::move(fresh.derived), true);
}

namespace {

// What waits to be freed, and the one thread that frees it. One batch per swap and a thread
// that is already running: making a thread maps its stack, which would wait for a release
// still unmapping a list.
struct Releaser {
    std::vector<std::shared_ptr<const void>> pending; // user-interface thread only
    bool scheduled = false;
    QThreadPool thread;

    Releaser()
    {
        thread.setMaxThreadCount(1);
        thread.setExpiryTimeout(-1);
    }

    void run(std::vector<std::shared_ptr<const void>> batch)
    {
        ++workers().running;
        thread.start([batch = std::move(batch)]() mutable {
            const auto done = qScopeGuard([] { --workers().running; });
            batch.clear();
#ifdef __GLIBC__
            // A long list leaves many megabytes free inside the heap: they go back to the
            // system, so memory does not creep up reload after reload.
            malloc_trim(0);
#endif
        });
    }
};

// Never destroyed, as the workers: what waits to be freed at exit goes with the process.
Releaser &releaser()
{
    static auto *r = new Releaser;
    return *r;
}

} // namespace

bool ListSection::workInProgress()
{
    return workers().running.load() > 0;
}

void ListSection::runOnWorker(std::function<void()> f)
{
    onWorker(std::move(f));
}

void ListSection::releaseLater(std::shared_ptr<const void> p)
{
    if (!p)
        return;
    Releaser &r = releaser();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        r.run({std::move(p)});
        return;
    }
    r.pending.push_back(std::move(p));
    if (r.scheduled)
        return;
    r.scheduled = true;
    // Not while the new list is swapped in and first painted: unmapping a long list holds
    // the process's memory map, and every page this thread touches meanwhile waits for it.
    QTimer::singleShot(kReleaseDelayMs, app, [] {
        Releaser &r = releaser();
        r.scheduled = false;
        r.run(std::exchange(r.pending, {}));
    });
}

void ListSection::_take(RecordList::Ptr list, Derived derived, bool fromServer)
{
    releaseLater(std::exchange(_list, list));
    if (!_config.cacheName.isEmpty()) {
        // What was held goes on a worker too, not here when the entry is replaced.
        if (auto before = DataCache::held(_config.cacheName)) {
            releaseLater(std::move(before->list));
            releaseLater(std::move(before->derived));
        }
        DataCache::hold(_config.cacheName, {list, derived});
        if (fromServer)
            _saveCache(list);
    }
    _adopt(std::move(list), std::move(derived));
}

void ListSection::_saveCache(const RecordList::Ptr &list)
{
    if (_config.cacheName.isEmpty())
        return;
    // Written on a worker; not waited for.
    if (const auto write = _cacheWriter())
        write(_config.cacheName, list);
    else
        DataCache::save(_config.cacheName, list);
}

} // namespace brivana::ui
