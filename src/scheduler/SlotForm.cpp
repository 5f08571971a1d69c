#include "SlotForm.h"

#include "AppPaths.h"
#include "DoEvents.h"
#include "MsgBox.h"
#include "SingleCopyLock.h"
#include "SLOTPLAN1.h"
#include "SlotIcons.h"
#include "SlotModel.h"
#include "help/ContextIDs.h"
#include "tzform.h"
#include "ui_SlotForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

namespace {
QColor vbColor(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
constexpr unsigned Grey = 0xC0C0C0;
constexpr unsigned Cyan = 0xFFFF00;
}  // namespace

SlotForm::SlotForm(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::SlotForm>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_model = new SlotModel(this);
    QTableView* grid = ui->slotlist;
    grid->setModel(m_model);
    grid->verticalHeader()->hide();  // no record selectors
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setColumnWidth(0, 16);
    grid->setColumnWidth(1, 100);
    grid->setColumnWidth(2, 100);
    grid->setColumnWidth(3, 100);
    grid->horizontalHeader()->setStretchLastSection(true);
    // No scrolling while a drag passes the edges; the keys still bring the
    // current cell into sight.
    grid->setAutoScroll(false);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, grid,
            [grid](const QModelIndex& current) {
                if (current.isValid())
                    grid->scrollTo(current);
            });
    {
        // The dead area of the grid is grey, its cells white unless coloured.
        QPalette p = grid->palette();
        p.setColor(QPalette::Window, vbColor(Grey));
        p.setColor(QPalette::Base, vbColor(Grey));  // below the last row
        grid->setPalette(p);
        QPalette c = ui->SplitCaption->palette();
        c.setColor(QPalette::Window, vbColor(Grey));
        ui->SplitCaption->setPalette(c);
    }

    // Pictures held by the hidden controls, the icons and the trash.
    ui->DragArrow->setPixmap(SlotIcons::DragArrow());
    ui->MoveIcon->setPixmap(SlotIcons::MoveIcon());
    ui->NoDrag->setPixmap(SlotIcons::NoDrag());
    ui->TrashOpened->setPixmap(SlotIcons::TrashOpened());
    ui->TrashClosed->setPixmap(SlotIcons::TrashClosed());
    ui->KindPict_0->setPixmap(SlotIcons::DataIcon());
    ui->KindPict_2->setPixmap(SlotIcons::SatPhotoIcon());
    setTrashPicture(false);
    for (int i : {0, 2}) {
        kindframe(i)->setAutoFillBackground(true);
        setKindBackColor(i, Grey);
    }

    // Drop targets and the controls whose mouse moves end a standing drag.
    registerTarget(grid->viewport(), TargetKind::Grid);
    registerTarget(grid->horizontalHeader(), TargetKind::Grid);
    registerTarget(grid, TargetKind::Grid);
    registerTarget(ui->SplitCaption, TargetKind::Grid);
    registerTarget(ui->TrashCan, TargetKind::Trash);
    registerTarget(ui->LayoutPanel3, TargetKind::Trash);
    registerTarget(ui->kindframe_0, TargetKind::KindFrame, 0);
    registerTarget(ui->kindframe_2, TargetKind::KindFrame, 2);
    registerTarget(ui->KindPict_0, TargetKind::KindPict, 0);
    registerTarget(ui->KindPict_2, TargetKind::KindPict, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->centralwidget, ui->option3d1, ui->option3d2, ui->option3d3,
                                                      ui->LayoutPanel1, ui->LayoutPanel2}) {
        registerTarget(w, TargetKind::EndsDrag);
        w->setMouseTracking(true);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Label1, ui->option3d4, ui->LayoutPanel4})
        registerTarget(w, TargetKind::Refuses);
    grid->viewport()->installEventFilter(this);

    m_runDrag = [this](QWidget* source, const QPixmap& icon) { runDrag(source, icon); };

    connect(ui->ExitMenuOption, &QAction::triggered, this, [this] { ExitMenuOption_Click(); });
    connect(ui->saveit, &QAction::triggered, this, [this] { saveit_Click(); });
    connect(ui->stz, &QAction::triggered, this, [this] { stz_Click(); });
    connect(ui->h1, &QAction::triggered, this, [this] { h1_Click(); });
    connect(ui->min30, &QAction::triggered, this, [this] { min30_Click(); });
    connect(ui->min15, &QAction::triggered, this, [this] { min15_Click(); });
    connect(ui->min5, &QAction::triggered, this, [this] { min5_Click(); });
    connect(ui->twoo, &QAction::triggered, this, [this] { twoo_Click(); });
    connect(ui->fca, &QAction::triggered, this, [this] { fca_Click(); });
    connect(ui->ffa3h, &QAction::triggered, this, [this] { ffa3h_Click(); });
    connect(ui->ffa2, &QAction::triggered, this, [this] { ffa2_Click(); });
    connect(ui->HelpMenu, &QAction::triggered, this, [this] { HelpMenu_Click(); });
    connect(ui->option3d1, &QRadioButton::clicked, this, [this] { option3d_Click(1); });
    connect(ui->option3d2, &QRadioButton::clicked, this, [this] { option3d_Click(2); });
    connect(ui->option3d3, &QRadioButton::clicked, this, [this] { option3d_Click(3); });
    connect(ui->option3d4, &QRadioButton::clicked, this, [this] { option3d_Click(4); });
}

SlotForm::~SlotForm() = default;

QTableView* SlotForm::slotlist() const { return ui->slotlist; }
QGroupBox* SlotForm::kindframe(int index) const { return index == 0 ? ui->kindframe_0 : ui->kindframe_2; }
QLabel* SlotForm::KindPict(int index) const { return index == 0 ? ui->KindPict_0 : ui->KindPict_2; }
QString SlotForm::GridCaption() const { return ui->SplitCaption->text(); }
std::int16_t SlotForm::HighlightRow() const { return std::int16_t(m_model->HighlightRow); }

// ---------------------------------------------------------------- start-up

bool SlotForm::Form_Load(const QString& commandLine)
{
    // 1. One copy per user.
    m_lock = std::make_unique<SingleCopyLock>(QStringLiteral("slotplan.lock"));
    switch (m_lock->Acquire()) {
    case SingleCopyLock::Acquired:
        break;
    case SingleCopyLock::HeldByAnother:
        m_lock.reset();
        MsgBox::Show(QStringLiteral("Scheduling session already active on your system."), MsgBox::Information,
                     QStringLiteral(" "));
        return false;
    case SingleCopyLock::CannotCreate:
        // No other copy is known to run: say why this one cannot guard
        // against a second, and go on.
        MsgBox::Show(m_lock->Reason() + QStringLiteral("\n\nA second copy of the scheduler will not be noticed."),
                     MsgBox::Exclamation);
        m_lock.reset();
        break;
    }
    // 2. Help for this window.
    ContextIDs::InitHelp(this);
    m_helpStarted = true;
    // 3. The program folder becomes current.
    AppPaths::EnterProgramFolder();
    // 4. Defaults.
    SLOTPLAN1::TimeIncrement = 30;
    SLOTPLAN1::TimeZoneName = QStringLiteral("EST");
    // 5. Command line, exactly as received.
    SLOTPLAN1::CommandMode = commandLine;
    if (commandLine == QLatin1String("DD")) {
        SLOTPLAN1::ScheduleFileName = QStringLiteral("scheddd.dat");
    } else if (commandLine == QLatin1String("INTERNET")) {
        SLOTPLAN1::ScheduleFileName = QStringLiteral("sched.dat");
    } else {
        MsgBox::Show(QStringLiteral("This program must be called from within the STORMEYE ONLINE program."),
                     MsgBox::Critical, QStringLiteral("Start Error"));
        return false;
    }
    // 6. The schedule file's header.
    QString error;
    const bool haveFile = SLOTPLAN1::ReadScheduleHeader(&error);
    if (!haveFile)
        MsgBox::Show(error + QStringLiteral("\n\nThe schedule starts empty."), MsgBox::Exclamation);
    // 7. Grid look: colours come from the model; the time columns are locked
    //    (no cell can be typed into).
    m_model->Refresh();
    // 8. No advisory option selected.
    clearOptions();
    // 9. The rows.
    BuildTimeTable();
    // 10. The events, by position.
    if (haveFile && !SLOTPLAN1::ReadScheduleEvents(&error))
        MsgBox::Show(error, MsgBox::Exclamation);
    m_model->Refresh();
    return true;
}

void SlotForm::reportTimeZoneError(const QString& error)
{
    MsgBox::Show(error + QStringLiteral("\n\nThe local times keep the offset they had."), MsgBox::Exclamation);
}

void SlotForm::BuildTimeTable()
{
    SLOTPLAN1::TimeZoneTable zones;
    QString error;
    if (SLOTPLAN1::ReadTimeZoneTable(&zones, &error)) {
        // A damaged line is passed over, as the auto-dialer does, so both
        // programs take the same offset from the same table.
        if (!zones.passedOver.isEmpty() && !m_zoneLinesReported) {
            m_zoneLinesReported = true;
            MsgBox::Show(ScheduleFiles::PassedOverReport(zones), MsgBox::Exclamation);
        }
        SLOTPLAN1::LookUpZone(zones.zones, SLOTPLAN1::TimeZoneName, &SLOTPLAN1::TZOffsetHours);
    } else {
        reportTimeZoneError(error);
    }
    SLOTPLAN1::FillRows();
    DoEvents::Yield();
    m_model->setRows(SLOTPLAN1::RowCount);
    if (SLOTPLAN1::CommandMode == QLatin1String("DD")) {
        ui->SplitCaption->setText(QStringLiteral("STORMEYE ONLINE Direct Dial - Data Retrieval Schedule"));
        setWindowTitle(QStringLiteral("STORMEYE ONLINE Direct Dial Scheduler"));
    } else if (SLOTPLAN1::CommandMode == QLatin1String("INTERNET")) {
        ui->SplitCaption->setText(QStringLiteral("STORMEYE ONLINE Internet - Data Retrieval Schedule"));
        setWindowTitle(QStringLiteral("STORMEYE ONLINE Internet Scheduler"));
    }
    m_model->Refresh();
}

void SlotForm::closeEvent(QCloseEvent* event)
{
    // Form_Unload.
    if (m_helpStarted)
        ContextIDs::QuitHelp();
    m_lock.reset();
    event->accept();
}

// ---------------------------------------------------------------- menus

void SlotForm::ExitMenuOption_Click() { close(); }

void SlotForm::saveit_Click()
{
    QString error;
    m_saveFailed = !SLOTPLAN1::WriteScheduleFile(&error);
    if (m_saveFailed) {
        // The old file is untouched and the edits stay in the window.
        MsgBox::Show(error, MsgBox::Critical);
        return;
    }
    close();
}

void SlotForm::stz_Click()
{
    tzform dialog([this] { BuildTimeTable(); }, this);
    dialog.exec();
}

void SlotForm::setIncrement(int minutes)
{
    SLOTPLAN1::TimeIncrement = minutes;
    BuildTimeTable();
}

void SlotForm::h1_Click() { setIncrement(60); }
void SlotForm::min30_Click() { setIncrement(30); }
void SlotForm::min15_Click() { setIncrement(15); }
void SlotForm::min5_Click() { setIncrement(5); }
void SlotForm::HelpMenu_Click() { ContextIDs::ShowHelpContext(ContextIDs::SlotplanTopic); }

void SlotForm::clearOptions()
{
    for (QRadioButton* b : {ui->option3d1, ui->option3d2, ui->option3d3, ui->option3d4}) {
        b->setAutoExclusive(false);
        b->setChecked(false);
    }
    for (QRadioButton* b : {ui->option3d1, ui->option3d2, ui->option3d3, ui->option3d4})
        b->setAutoExclusive(true);
}

// Sets of the advisory timetable by number: 0 full, 1 3-hourly, 2 2-hourly, 3 outlook.
static SLOTPLAN1::TimeSet setOf(int n) { return static_cast<SLOTPLAN1::TimeSet>(n); }

void SlotForm::autoSchedule(std::initializer_list<int> sets, int option)
{
    using namespace SLOTPLAN1;
    int i = 0;
    for (int t = StartTime; t <= EndTime && i < RowCount; t += TimeIncrement, ++i) {
        const QString hhmm = FormatHHMM(t);
        bool in = false;
        for (int s : sets)
            in = in || InSet(setOf(s), hhmm);
        RetrieveEvents[i] = in ? QStringLiteral("Data: ") : QString();
    }
    QRadioButton* buttons[] = {ui->option3d1, ui->option3d2, ui->option3d3, ui->option3d4};
    buttons[option - 1]->setChecked(true);
    option3d_Click(option);
    m_model->Refresh();
}

void SlotForm::twoo_Click() { autoSchedule({3}, 4); }
void SlotForm::fca_Click() { autoSchedule({0, 3}, 1); }
void SlotForm::ffa3h_Click() { autoSchedule({0, 1, 3}, 2); }
void SlotForm::ffa2_Click() { autoSchedule({0, 2, 3}, 3); }

void SlotForm::option3d_Click(int n)
{
    using namespace SLOTPLAN1;
    const bool complete = n != 4;
    const int intermediate = n == 2 ? 1 : n == 3 ? 2 : -1;
    int i = 0;
    for (int t = StartTime; t <= EndTime && i < RowCount; t += TimeIncrement, ++i) {
        const QString hhmm = FormatHHMM(t);
        if (complete && InSet(TimeSet::Full, hhmm))
            ScheduleLabels[i] = QStringLiteral("Complete Advisory");
        else if (intermediate >= 0 && InSet(setOf(intermediate), hhmm))
            ScheduleLabels[i] = QStringLiteral("Intermediate Advisory");
        else if (InSet(TimeSet::Outlook, hhmm))
            ScheduleLabels[i] = QStringLiteral("Tropical WX Outlook");
        else
            ScheduleLabels[i].clear();
    }
    m_model->Refresh();
}

// ---------------------------------------------------------------- dragging

QString SlotForm::DragMimeType() { return QStringLiteral("application/x-stormeye-slotplan-drag"); }

void SlotForm::registerTarget(QWidget* w, TargetKind kind, int index)
{
    m_targets.insert(w, Target{kind, index});
    w->setAcceptDrops(true);
    w->installEventFilter(this);
}

const SlotForm::Target* SlotForm::targetOf(QWidget* w, QWidget** owner) const
{
    for (; w; w = w->parentWidget()) {
        auto it = m_targets.constFind(w);
        if (it != m_targets.constEnd()) {
            if (owner)
                *owner = w;
            return &it.value();
        }
        if (w == this)
            break;
    }
    return nullptr;
}

void SlotForm::setKindBackColor(int index, unsigned bgr)
{
    QGroupBox* f = kindframe(index);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, vbColor(bgr));
    f->setPalette(p);
}

void SlotForm::setTrashPicture(bool open)
{
    m_trashOpen = open;
    ui->TrashCan->setPixmap(open ? ui->TrashOpened->pixmap() : ui->TrashClosed->pixmap());
}

void SlotForm::KindPict_MouseDown(int index, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    endStandingDrag();
    QGroupBox* panel = kindframe(index);
    m_dragIcon[panel] = ui->DragArrow->pixmap();
    // The panel turns cyan and is named before the drag starts: with the
    // mouse, StartDrag returns only when the button is released.
    setKindBackColor(index, Cyan);
    m_dragPanelIndex = std::int16_t(index);
    StartDrag(panel, 1);
}

void SlotForm::slotlist_DragCell(int row, int column)
{
    if (column != 3)
        return;
    QTableView* grid = ui->slotlist;
    grid->selectionModel()->setCurrentIndex(m_model->index(row, grid->currentIndex().column() < 0 ? column : grid->currentIndex().column()),
                                            QItemSelectionModel::ClearAndSelect);
    m_dragSourceCol = std::int16_t(grid->currentIndex().column());
    m_dragSourceRow = std::int16_t(grid->currentIndex().row());
    if (grid->currentIndex().data().toString().contains(QLatin1Char(':'))) {
        endStandingDrag();
        m_model->HighlightRow = m_dragSourceRow;
        m_model->HighlightCol = m_dragSourceCol;
        m_model->Refresh();
        m_dragIcon[grid] = ui->MoveIcon->pixmap();
        StartDrag(grid, 2);
    }
}

void SlotForm::endStandingDrag()
{
    // A drag left standing by a drop that no target took still shows its
    // cyan panel or its highlighted cell; a new drag ends it first, so that
    // its looks go with it.
    if (m_dragging)
        EndDrag(0);
}

void SlotForm::StartDrag(QWidget* control, int kind)
{
    m_dragKind = std::int16_t(kind);
    m_dragging = true;
    m_dragSource = control;
    m_dropSeen = false;
    if (m_runDrag)
        m_runDrag(control, m_dragIcon.value(control));
}

void SlotForm::runDrag(QWidget* source, const QPixmap& icon)
{
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(DragMimeType(), QByteArray::number(m_dragKind));
    drag->setMimeData(mime);
    drag->setPixmap(icon);
    // The icon hangs below and right of the pointer, so the target (the
    // trash lid) stays in sight.
    drag->setHotSpot(QPoint(-6, -6));
    drag->setDragCursor(ui->NoDrag->pixmap(), Qt::IgnoreAction);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // A drop on a target that refuses the drag is not delivered by the
    // window system; the legacy window still gave it to the target (which
    // ends the drag there). Targets that accept were given it already.
    // Over a target that takes the drag, no drop means the user cancelled
    // it (Esc): the drag ends and nothing changes.
    if (!m_dropSeen && m_dragging) {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        QWidget* owner = nullptr;
        const Target* t = under ? targetOf(under, &owner) : nullptr;
        const bool takes = t && (t->kind == TargetKind::Grid || (t->kind == TargetKind::Trash && (m_dragKind & 2)) ||
                                 ((t->kind == TargetKind::KindFrame || t->kind == TargetKind::KindPict) && (m_dragKind & 1)));
        if (t && !takes)
            DragEvent(owner, DragStep::Drop, owner->mapFromGlobal(QCursor::pos()));
        else if (takes) {
            if (t->kind == TargetKind::Trash)
                setTrashPicture(false);
            EndDrag(0);
        }
    }
}

bool SlotForm::DragOverFeedback(QWidget* source, int mask, int state)
{
    if (m_dragKind & mask)
        return true;
    if (state == 0) {
        ui->SaveIcon->setPixmap(m_dragIcon.value(source));
        m_dragIcon[source] = ui->NoDrag->pixmap();
    } else if (state == 1) {
        m_dragIcon[source] = ui->SaveIcon->pixmap();
    }
    return false;
}

bool SlotForm::EndDrag(int mask)
{
    if (m_dragKind == 1)
        setKindBackColor(m_dragPanelIndex, Grey);
    if (m_dragKind == 2) {
        m_model->HighlightRow = -1;
        m_model->Refresh();
    }
    m_dragging = false;
    return (m_dragKind & mask) != 0;
}

QPoint SlotForm::toViewport(QWidget* from, QPoint pos) const
{
    QWidget* vp = ui->slotlist->viewport();
    return vp->mapFromGlobal(from->mapToGlobal(pos));
}

QString SlotForm::sourceValue(QWidget* source) const
{
    // A kind panel has no value; the grid's value is its current cell's text.
    if (source == ui->slotlist)
        return ui->slotlist->currentIndex().data().toString();
    return QString();
}

void SlotForm::gridDragOver(QWidget* source, QPoint pos, int state)
{
    if (!DragOverFeedback(source, 3, state))
        return;
    if (state == 1)
        return;
    QTableView* grid = ui->slotlist;
    m_dropRow = std::int16_t(grid->rowAt(pos.y()));
    m_dropCol = std::int16_t(grid->columnAt(3));
    const QString v = sourceValue(source);
    if (m_dropRow != -1 && v != QLatin1String("Data: ") && v != QLatin1String("Sat Photo: "))
        grid->selectionModel()->setCurrentIndex(m_model->index(m_dropRow, m_dropCol < 0 ? 0 : m_dropCol),
                                                QItemSelectionModel::ClearAndSelect);
}

void SlotForm::gridDragDrop(QWidget* source, QPoint pos)
{
    if (!EndDrag(3))
        return;
    QTableView* grid = ui->slotlist;
    m_dropRow = std::int16_t(pos.y() < 0 ? -1 : grid->rowAt(pos.y()));
    m_dropCol = std::int16_t(pos.x() < 0 ? -1 : grid->columnAt(pos.x()));
    if (m_dropCol == -1 || m_dropRow == -1)
        return;
    if (m_dragKind == 1) {
        const QString tag = source ? source->property("Tag").toString() : QString();
        grid->selectionModel()->setCurrentIndex(m_model->index(m_dropRow, grid->currentIndex().column() < 0 ? m_dropCol : grid->currentIndex().column()),
                                                QItemSelectionModel::ClearAndSelect);
        SLOTPLAN1::RetrieveEvents[m_dropRow] = tag + QStringLiteral(": ");
        m_model->Refresh();
        grid->selectionModel()->setCurrentIndex(m_model->index(m_dropRow, m_dropCol), QItemSelectionModel::ClearAndSelect);
    }
}

void SlotForm::trashDragOver(QWidget* source, int state)
{
    if (!DragOverFeedback(source, 2, state))
        return;
    if (state == 0)
        setTrashPicture(true);
    else if (state == 1)
        setTrashPicture(false);
}

void SlotForm::trashDragDrop()
{
    if (!EndDrag(2))
        return;
    setTrashPicture(false);
    SLOTPLAN1::RetrieveEvents[m_dragSourceRow] = QString();
    m_model->Refresh();
    QTableView* grid = ui->slotlist;
    const int row = grid->currentIndex().row() < 0 ? m_dragSourceRow : grid->currentIndex().row();
    grid->selectionModel()->setCurrentIndex(m_model->index(row, m_dragSourceCol), QItemSelectionModel::ClearAndSelect);
    m_model->HighlightRow = -1;
    m_model->Refresh();
    grid->setFocus();
}

bool SlotForm::DragEvent(QWidget* receiver, DragStep step, QPoint pos)
{
    QWidget* owner = nullptr;
    const Target* t = targetOf(receiver, &owner);
    if (!t)
        return false;
    if (owner != receiver)
        pos = owner->mapFromGlobal(receiver->mapToGlobal(pos));
    QWidget* source = m_dragSource;
    const int state = step == DragStep::Enter ? 0 : step == DragStep::Leave ? 1 : 2;
    if (step == DragStep::Drop)
        m_dropSeen = true;
    switch (t->kind) {
    case TargetKind::Grid:
        if (step == DragStep::Drop) {
            gridDragDrop(source, toViewport(owner, pos));
            return true;
        }
        gridDragOver(source, toViewport(owner, pos), state);
        return (m_dragKind & 3) != 0;
    case TargetKind::Trash:
        if (step == DragStep::Drop) {
            trashDragDrop();
            return true;
        }
        trashDragOver(source, state);
        return (m_dragKind & 2) != 0;
    case TargetKind::KindFrame:
        if (step == DragStep::Drop)
            return true;  // nothing happens: the drag state stands
        return DragOverFeedback(source, 1, state);
    case TargetKind::KindPict:
        if (step == DragStep::Drop) {
            EndDrag(0);
            return true;
        }
        return DragOverFeedback(source, 1, state);
    case TargetKind::EndsDrag:
        if (step == DragStep::Drop) {
            EndDrag(0);
            return true;
        }
        return DragOverFeedback(source, 0, state);
    case TargetKind::Refuses:
        if (step == DragStep::Drop)
            return true;  // not handled: the drag state stands
        return DragOverFeedback(source, 0, state);
    }
    return false;
}

bool SlotForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        if (!m_targets.contains(w))
            break;
        auto* e = static_cast<QDropEvent*>(event);
        // Only the window's own drags; nothing dragged in from outside.
        if (!e->mimeData() || !e->mimeData()->hasFormat(DragMimeType())) {
            e->ignore();
            return true;
        }
        const QPoint pos = e->position().toPoint();
        const DragStep step = event->type() == QEvent::DragEnter ? DragStep::Enter
                              : event->type() == QEvent::DragMove ? DragStep::Over
                                                                  : DragStep::Drop;
        const bool accepted = DragEvent(w, step, pos);
        // Every target takes the enter, so it gets the leave and the drop
        // as the legacy targets did; a refusal shows while the pointer moves.
        if (step != DragStep::Over || accepted) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        if (!m_targets.contains(w))
            break;
        DragEvent(w, DragStep::Leave, QPoint());
        event->accept();
        return true;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (w == ui->KindPict_0 || w == ui->KindPict_2) {
            KindPict_MouseDown(w == ui->KindPict_0 ? 0 : 2, e->button());
            return true;
        }
        if (w == ui->slotlist->viewport() && e->button() == Qt::LeftButton) {
            m_pressPos = e->position().toPoint();
            m_pressed = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (w == ui->slotlist->viewport())
            m_pressed = false;
        break;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (w == ui->slotlist->viewport()) {
            if (m_pressed && (e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressed = false;
                const QModelIndex at = ui->slotlist->indexAt(m_pressPos);
                if (at.isValid() && at.column() == 3) {
                    slotlist_DragCell(at.row(), at.column());
                    return true;
                }
            }
            break;
        }
        // A drag left standing by a drop that no target took ends with the
        // next mouse move over the window background, the first three
        // option buttons or the two layout panels.
        auto it = m_targets.constFind(w);
        if (m_dragging && it != m_targets.constEnd() && it->kind == TargetKind::EndsDrag) {
            QWidget* child = w->childAt(e->position().toPoint());
            QWidget* owner = w;
            if (child)
                targetOf(child, &owner);
            if (owner == w)
                EndDrag(0);
        }
        break;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}
