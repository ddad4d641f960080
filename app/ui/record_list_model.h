#pragma once

// The rows of a list grid: positions into one shared list of records, as a filter and an
// order gave them. Changing the rows copies no record. A record is decoded when a row is
// painted and kept for a while; a thumbnail arriving updates only the rows showing it.

#include "services/record_list.h"
#include "ui/thumbnails.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

#include <functional>

namespace brivana::ui {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RecordPositionRole = Qt::UserRole + 1, // qsizetype, as qlonglong
        IdRole,                                // the record's id, as text
        ThumbRole,                             // a QPixmap once arrived, else nothing
        ThumbArrivedRole,                      // when it arrived, in thumbnails()->now() ms
        ThumbFailedRole,                       // bool
    };

    struct Readers {
        std::function<QString(const json::Object &)> text; // the name a screen reader says
        std::function<QUrl(const json::Object &)> photo;   // empty: none
        std::function<RawHeaders()> headers;               // for the photo
    };

    RecordListModel(Readers readers, int thumbSide, QObject *parent = nullptr);
    RecordListModel(Readers readers, QSize thumbSize, QObject *parent = nullptr);

    // A new list and its rows, or new rows over the same list.
    void setList(RecordList::Ptr list, QList<qsizetype> rows);
    void setRows(QList<qsizetype> rows);
    const RecordList::Ptr &list() const { return _list; }
    const QList<qsizetype> &rows() const { return _rows; }
    qsizetype positionAt(int row) const { return _rows.value(row, -1); }

    // The record of a row, decoded once and kept while rows are shown.
    const json::Object &record(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Repaints the rows that show any of these records (selection, for example).
    void recordsChanged(const QList<int> &rows);
    Thumbnails &thumbnails() { return _thumbs; }

private:
    void _onThumb(const QUrl &url);

    Readers _readers;
    RecordList::Ptr _list;
    QList<qsizetype> _rows;
    mutable QCache<qsizetype, json::Object> _decoded;
    mutable Thumbnails _thumbs;
    // Rows that asked for each address since the rows last changed.
    mutable QHash<QUrl, QSet<int>> _asked;
};

} // namespace brivana::ui
