#pragma once

// The legend below a search page's file list: what a grey name, a struck
// name, the cross on a folder icon and a "damaged" state mean.

class QWidget;

// The legend as one row of icons and texts (object name "stateLegend").
QWidget* MakeStateLegend(QWidget* parent);

// Shows and hides `follower` whenever `leader` is shown or hidden.
void FollowVisibility(QWidget* leader, QWidget* follower);
