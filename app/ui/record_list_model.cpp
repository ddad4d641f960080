/*
 * Serves a view with rows that are positions into a shared list, decoding records and requesting
 * thumbnails only when the view asks for them. Asking for a thumbnail notes the row under its
 * address; when that address arrives, the noted rows are announced as changed and the view asks
 * again. Decoded records are keyed by list position and noted rows by row number, which decides
 * what each kind of reset must clear.
 */
#include "ui/record_list_model.h"

#include <QGuiApplication>

namespace brivana::ui {

namespace {
constexpr int kDecodedKept = 512;
}

RecordListModel::RecordListModel(Readers readers, int thumbSide, QObject *parent)
    : RecordListModel(std::move(readers), QSize(thumbSide, thumbSide), parent)
{}

RecordListModel::RecordListModel(Readers readers, QSize thumbSize, QObject *parent)
    : QAbstractListModel(parent)
    , _readers(std::move(readers))
    , _list(RecordList::fromRecords({}))
    , _decoded(kDecodedKept)
    , _thumbs(thumbSize)
{
    connect(&_thumbs, &Thumbnails::arrived, this, &RecordListModel::_onThumb);
}

void RecordListModel::setList(RecordList::Ptr list, QList<qsizetype> rows)
{
    beginResetModel();
    // A null list becomes an empty one, so _list can be dereferenced everywhere else.
    _list = list ? std::move(list) : RecordList::fromRecords({});
    _rows = std::move(rows);
    _decoded.clear();
    _asked.clear();
    endResetModel();
}

void RecordListModel::setRows(QList<qsizetype> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    // Row numbers now mean other records, so the notes go; the decoded records stay, since their
    // positions are in the same list.
    _asked.clear();
    endResetModel();
}

const json::Object &RecordListModel::record(int row) const
{
    static const json::Object none;
    const qsizetype pos = positionAt(row);
    if (pos < 0 || pos >= _list->size())
        return none;
    if (const json::Object *o = _decoded.object(pos))
        return *o;
    // The cache owns the object and may delete it on a later insert, so callers must not keep the
    // reference across another record() call.
    auto *o = new json::Object(_list->at(pos));
    _decoded.insert(pos, o);
    return *o;
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _readers.text ? _readers.text(record(row)) : QString();
    case RecordPositionRole:
        return qlonglong(_rows[row]);
    case IdRole:
        return json::text(record(row), "id");
    case ThumbRole:
    case ThumbArrivedRole:
    case ThumbFailedRole: {
        const QUrl url = _readers.photo ? _readers.photo(record(row)) : QUrl();
        if (url.isEmpty())
            return {};
        if (role == ThumbFailedRole)
            return _thumbs.failed(url);
        // Asking for the failed state returns above, so it neither notes the row nor requests the
        // picture.
        _asked[url].insert(row);
        const auto t = _thumbs.get(url, _readers.headers ? _readers.headers() : RawHeaders(),
                                   qGuiApp->devicePixelRatio());
        if (!t)
            return {};
        return role == ThumbRole ? QVariant(t->pixmap) : QVariant(t->arrivedAt);
    }
    default:
        return {};
    }
}

void RecordListModel::recordsChanged(const QList<int> &rows)
{
    for (int r : rows)
        if (r >= 0 && r < _rows.size())
            emit dataChanged(index(r), index(r));
}

void RecordListModel::_onThumb(const QUrl &url)
{
    // Taken out, not just read: each row is noted again when it next asks.
    const QSet<int> rows = _asked.take(url);
    for (int r : rows)
        if (r < _rows.size())
            emit dataChanged(index(r), index(r), {ThumbRole});
}

} // namespace brivana::ui
