#pragma once
// The cells of the schedule grid `slotlist`. The grid holds no data of its
// own: every cell it paints is asked of the scheduler's row state
// (SLOTPLAN1), as the legacy grid's program-supplied data mode did.
#include <QAbstractTableModel>
#include <QSet>
#include <QVariant>

class SlotModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SlotModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Supplies one cell: true with the value, or false when the cell has no
    // value. An error (a row outside the arrays) is reported once, after
    // the grid has finished painting, and the cell stays empty.
    bool ClassicRead(const QVariant& bookmark, int column, QString* value) const;

    // The grid is told the number of rows (RowCount).
    void setRows(int rows);
    // Asks again for every cell.
    void Refresh();

    // Bookmarks: a row's index as a decimal number; a null bookmark is the
    // place before the first row or after the last one.
    static QVariant BookmarkOfRow(int row);
    int RowFromBookmark(const QVariant& bookmark, int offset) const;
    QVariant RelativeBookmark(const QVariant& bookmark, int offset) const;
    void UnboundGetRelativeBookmark(const QVariant& start, int offset, QVariant* newBookmark,
                                    int* approximatePosition) const;

    // The dragged cell drawn highlighted (row -1: none).
    int HighlightRow = -1;
    int HighlightCol = 3;

private:
    void reportError(const QString& message) const;

    int m_rows = 0;
    mutable QSet<QString> m_reported;
};
