#pragma once
// The schedule window of slotplan: the grid of GMT times, the kind panels
// and the trash for drag-and-drop editing, the advisory options and the
// menus.
//
// Dragging: the handlers below are the legacy window's drag events. With
// the mouse, Qt's drag events on each target reach eventFilter(), which
// turns them into DragOver (states 0 enter, 1 leave, 2 over) and DragDrop
// of that target. StartDrag hands the drag to a runner: by default a QDrag
// that follows the pointer until the button is released; a test installs
// a runner that returns at once and then sends the same Qt drag events to
// the targets itself.
#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class SingleCopyLock;
class QTableView;
class QGroupBox;
class QRadioButton;
class SlotModel;

namespace Ui { class SlotForm; }

class SlotForm : public QMainWindow {
    Q_OBJECT
public:
    explicit SlotForm(QWidget* parent = nullptr);
    ~SlotForm() override;

    // The start-up steps of the window. False when the program must end
    // (a second copy, or a wrong command line; the message has been shown).
    bool Form_Load(const QString& commandLine);
    // Rebuilds every row from the increment and the zone.
    void BuildTimeTable();

    // Menus.
    void ExitMenuOption_Click();
    void saveit_Click();
    void stz_Click();
    void h1_Click();
    void min30_Click();
    void min15_Click();
    void min5_Click();
    void twoo_Click();
    void fca_Click();
    void ffa3h_Click();
    void ffa2_Click();
    void HelpMenu_Click();
    // Advisory option n (1 to 4).
    void option3d_Click(int n);

    // Dragging.
    void KindPict_MouseDown(int index, Qt::MouseButton button);
    void slotlist_DragCell(int row, int column);
    void StartDrag(QWidget* control, int kind);
    bool DragOverFeedback(QWidget* source, int mask, int state);
    bool EndDrag(int mask);

    // Drag steps of one target, as the Qt drag events deliver them.
    enum class DragStep { Enter, Leave, Over, Drop };
    // Returns whether the target accepts the drag (Enter/Over).
    bool DragEvent(QWidget* receiver, DragStep step, QPoint pos);
    static QString DragMimeType();

    using DragRunner = std::function<void(QWidget* source, const QPixmap& icon)>;
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }

    // State, for the program and its tests.
    std::int16_t DragKind() const { return m_dragKind; }
    bool Dragging() const { return m_dragging; }
    std::int16_t DragPanelIndex() const { return m_dragPanelIndex; }
    std::int16_t DragSourceRow() const { return m_dragSourceRow; }
    std::int16_t DragSourceCol() const { return m_dragSourceCol; }
    std::int16_t HighlightRow() const;
    std::int16_t DropRow() const { return m_dropRow; }
    std::int16_t DropCol() const { return m_dropCol; }
    QString GridCaption() const;
    QTableView* slotlist() const;
    SlotModel* model() const { return m_model; }
    QGroupBox* kindframe(int index) const;
    QLabel* KindPict(int index) const;
    // The drag icon a source carries now.
    QPixmap DragIcon(QWidget* source) const { return m_dragIcon.value(source); }
    // The picture the trash can shows now (TrashOpened's or TrashClosed's).
    bool TrashLidOpen() const { return m_trashOpen; }
    bool SaveFailed() const { return m_saveFailed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TargetKind { Grid, Trash, KindFrame, KindPict, EndsDrag, Refuses };
    struct Target {
        TargetKind kind;
        int index = 0;
    };
    void registerTarget(QWidget* w, TargetKind kind, int index = 0);
    const Target* targetOf(QWidget* w, QWidget** owner = nullptr) const;
    void runDrag(QWidget* source, const QPixmap& icon);

    void gridDragOver(QWidget* source, QPoint pos, int state);
    void gridDragDrop(QWidget* source, QPoint pos);
    void trashDragOver(QWidget* source, int state);
    void trashDragDrop();
    QPoint toViewport(QWidget* from, QPoint pos) const;
    QString sourceValue(QWidget* source) const;

    void setKindBackColor(int index, unsigned bgr);
    void setTrashPicture(bool open);
    void endStandingDrag();
    void clearOptions();
    void autoSchedule(std::initializer_list<int> sets, int option);
    void setIncrement(int minutes);
    void reportTimeZoneError(const QString& error);

    std::unique_ptr<Ui::SlotForm> ui;
    SlotModel* m_model = nullptr;
    std::unique_ptr<SingleCopyLock> m_lock;
    bool m_helpStarted = false;
    bool m_saveFailed = false;
    bool m_zoneLinesReported = false;  // damaged lines of the time-zone table are told once

    DragRunner m_runDrag;
    QHash<QObject*, Target> m_targets;
    QHash<QWidget*, QPixmap> m_dragIcon;
    QWidget* m_dragSource = nullptr;
    bool m_dropSeen = false;
    bool m_trashOpen = false;

    std::int16_t m_dragKind = 0;
    bool m_dragging = false;
    std::int16_t m_dragPanelIndex = 0;
    std::int16_t m_dragSourceRow = 0;
    std::int16_t m_dragSourceCol = 0;
    std::int16_t m_dropRow = 0;
    std::int16_t m_dropCol = 0;

    // Grid press, for the start of a drag out of the grid.
    QPoint m_pressPos;
    bool m_pressed = false;
};
