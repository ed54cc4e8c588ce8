#include "ui/window_placement.h"

#include <QWidget>

void CentreOnParent(QWidget& window)
{
    window.adjustSize();
    if (QWidget* owner = window.parentWidget()) {
        QPoint centre = owner->mapToGlobal(owner->rect().center());
        window.move(centre - window.rect().center());
    }
}
