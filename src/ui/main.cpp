// The desktop program: prepares the process and runs the main window.

#include "platform/heap_pages.h"
#include "platform/time_zone.h"
#include "ui/quillon_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    stelvoran::UseLargeHeapPages();
    stelvoran::PinLocalTimeZone();
    QApplication app(argc, argv);
    CQuillonApp quillon(app);
    return quillon.InitInstance();
}
