// The desktop program: prepares the process and runs the main window.

#include "ui/quillon_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CQuillonApp quillon(app);
    return quillon.InitInstance();
}
