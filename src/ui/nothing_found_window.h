#pragma once

// The nothing-found window of a Basic or Deep scan that ended with an empty
// result tree.

#include <QDialog>

class CNothingFoundWindow : public QDialog {
    Q_OBJECT
public:
    CNothingFoundWindow(bool deep, QWidget* parent = nullptr);

    static void Show(bool deep, QWidget* parent);
};
