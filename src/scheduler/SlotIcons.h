#pragma once
// The pictures of the schedule window, drawn in code.
#include <QPixmap>

namespace SlotIcons {
QPixmap DataIcon();        // kind panel "Data"
QPixmap SatPhotoIcon();    // kind panel "Sat Photo"
QPixmap DragArrow();       // drag icon of a new event
QPixmap MoveIcon();        // drag icon of an event dragged out of the grid
QPixmap NoDrag();          // shown over a target that refuses the drag
QPixmap TrashOpened();
QPixmap TrashClosed();
}  // namespace SlotIcons
