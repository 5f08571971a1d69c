#include "SlotModel.h"

#include "MsgBox.h"
#include "SLOTPLAN1.h"

#include <QColor>
#include <QTimer>

namespace {
QColor vbColor(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
}  // namespace

SlotModel::SlotModel(QObject* parent) : QAbstractTableModel(parent) {}

int SlotModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int SlotModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

void SlotModel::setRows(int rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void SlotModel::Refresh()
{
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, 4));
}

bool SlotModel::ClassicRead(const QVariant& bookmark, int column, QString* value) const
{
    bool ok = false;
    const long long row = bookmark.toString().toLongLong(&ok);
    if (!ok || row < 0 || row >= SLOTPLAN1::MaxRows) {
        reportError(QStringLiteral("Subscript out of range"));
        return false;
    }
    switch (column) {
    case 1: *value = SLOTPLAN1::GMTTimes[row]; return true;
    case 2: *value = SLOTPLAN1::LocalTimes[row]; return true;
    case 3: *value = SLOTPLAN1::RetrieveEvents[row]; return true;
    case 4: *value = SLOTPLAN1::ScheduleLabels[row]; return true;
    default: return false;
    }
}

void SlotModel::reportError(const QString& description) const
{
    // Never a modal box in the middle of painting: the report waits for the
    // event loop, and each error is reported once.
    const QString message = description + QStringLiteral(" occurred in slotplan/slotlist/classicread.");
    if (m_reported.contains(message))
        return;
    m_reported.insert(message);
    QTimer::singleShot(0, this, [message] {
        MsgBox::SetHourglass(false);
        MsgBox::Show(message, MsgBox::RetryCancel | MsgBox::Critical, QStringLiteral("System Error"));
    });
}

QVariant SlotModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    const bool highlighted = index.row() == HighlightRow && col == HighlightCol;
    switch (role) {
    case Qt::DisplayRole: {
        QString v;
        if (ClassicRead(BookmarkOfRow(index.row()), col, &v))
            return v;
        return {};
    }
    case Qt::BackgroundRole:
        if (highlighted)
            return vbColor(0xFF0000);  // blue
        if (col == 1 || col == 2)
            return vbColor(0xC0C0C0);
        if (col == 3)
            return vbColor(0x80FFFF);
        return vbColor(0xFFFFFF);
    case Qt::ForegroundRole:
        if (highlighted)
            return vbColor(0xFFFFFF);
        return QColor(Qt::black);
    default: return {};
    }
}

QVariant SlotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"", "Time (GMT)", "Time (local)", "Retrieve", "Schedule"};
    return section >= 0 && section < 5 ? QString::fromLatin1(names[section]) : QString();
}

Qt::ItemFlags SlotModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant SlotModel::BookmarkOfRow(int row) { return QString::number(row); }

int SlotModel::RowFromBookmark(const QVariant& bookmark, int offset) const
{
    long long row;
    if (bookmark.isNull())
        row = offset < 0 ? static_cast<long long>(m_rows) + offset : static_cast<long long>(offset) - 1;
    else
        row = bookmark.toString().toLongLong() + offset;
    if (row < 0 || row >= m_rows)
        return -9999;
    return int(row);
}

QVariant SlotModel::RelativeBookmark(const QVariant& bookmark, int offset) const
{
    const int row = RowFromBookmark(bookmark, offset);
    if (row < 0 || row >= m_rows)
        return {};
    return BookmarkOfRow(row);
}

void SlotModel::UnboundGetRelativeBookmark(const QVariant& start, int offset, QVariant* newBookmark,
                                           int* approximatePosition) const
{
    *newBookmark = RelativeBookmark(start, offset);
    if (!newBookmark->isNull())
        *approximatePosition = RowFromBookmark(*newBookmark, 0);
}
