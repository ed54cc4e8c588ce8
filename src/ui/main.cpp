// The desktop program: prepares the process and runs the main window.

#include "platform/time_zone.h"
#include "ui/quillon_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    stelvoran::PinLocalTimeZone();
    QApplication app(argc, argv);
    CQuillonApp quillon(app);
    return quillon.InitInstance();
}
