/*
 * Builds the legend row that explains how the file list marks deleted items, and makes one
 * widget's visibility mirror another's. SampleName imitates the list's grey and struck-out names.
 * VisibilityFollower is an event filter owned by the leader, so it is deleted along with the
 * leader.
 */
#include "ui/state_legend.h"

#include "ui/icon_provider.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace {

// Sample name texts are drawn as the file list draws its deleted rows.
QLabel* SampleName(QWidget* parent, bool struck)
{
    // The sample reads "name" in the same colour and strike-out as a deleted row, so the legend
    // text beside it explains the look.
    auto* label = new QLabel(QStringLiteral("name"), parent);
    QPalette palette = label->palette();
    // The disabled text colour becomes the label's normal text colour, matching the greyed deleted
    // rows.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::Text));
    label->setPalette(palette);
    QFont font = label->font();
    font.setStrikeOut(struck);
    label->setFont(font);
    return label;
}

class VisibilityFollower : public QObject {
public:
    // Parenting the filter to the leader makes Qt delete it when the leader goes, so
    // FollowVisibility needs no cleanup.
    VisibilityFollower(QWidget* leader, QWidget* follower)
        : QObject(leader)
        , m_follower(follower)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ShowToParent and HideToParent come when the leader's own shown or hidden flag changes,
        // not when an ancestor is shown or hidden, so the follower tracks explicit show and hide
        // calls on the leader.
        if (event->type() == QEvent::ShowToParent)
            m_follower->show();
        else if (event->type() == QEvent::HideToParent)
            m_follower->hide();
        // The event is passed on, never consumed, so the leader still handles it normally.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_follower;
};

}

QWidget* MakeStateLegend(QWidget* parent)
{
    auto* legend = new QWidget(parent);
    legend->setObjectName(QStringLiteral("stateLegend"));
    auto* row = new QHBoxLayout(legend);
    row->setContentsMargins(0, 0, 0, 0);
    auto* folder = new QLabel(legend);
    folder->setPixmap(icons::DeletedFolder().pixmap(16, 16));
    row->addWidget(folder);
    row->addWidget(new QLabel(QStringLiteral("deleted folder"), legend));
    row->addSpacing(16);
    row->addWidget(SampleName(legend, false));
    row->addWidget(new QLabel(QStringLiteral("deleted file"), legend));
    row->addSpacing(16);
    row->addWidget(SampleName(legend, true));
    row->addWidget(new QLabel(QStringLiteral("deleted, clusters taken by other files"), legend));
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("The State column tells each file's state, and \u201cdamaged\u201d once "
                                              "a save found its content broken."),
        legend));
    row->addStretch();
    // The meaning of each state lives in the tooltip, so the row itself stays one line.
    legend->setToolTip(QStringLiteral(
        "live: the file system still holds the file\n"
        "deleted, recoverable: its clusters are all free\n"
        "deleted, possibly incomplete: other files' clusters lie inside its run\n"
        "deleted, overwritten: its first cluster now belongs to another file\n"
        "deleted, possibly overwritten: clusters of its runs are in use again\n"
        "damaged: its saved copy fails its format's own check (the row's tooltip says why)"));
    return legend;
}

void FollowVisibility(QWidget* leader, QWidget* follower)
{
    // isHidden is read rather than isVisible, so the starting state matches the leader's own flag
    // even before its window is shown.
    follower->setVisible(!leader->isHidden());
    // Each call installs a new filter; calling twice for the same pair adds two filters that act
    // alike.
    leader->installEventFilter(new VisibilityFollower(leader, follower));
}
