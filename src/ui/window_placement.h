#pragma once

// Placing small windows over the window that opened them.

class QWidget;

// Fits `window` to its contents and moves it so that its centre lies on its
// parent's centre (where it is when it has no parent).
void CentreOnParent(QWidget& window);
