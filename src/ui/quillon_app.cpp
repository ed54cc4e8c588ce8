#include "ui/quillon_app.h"

#include <QApplication>

CQuillonApp::CQuillonApp(QApplication& app)
    : m_app(app)
{
}

int CQuillonApp::InitInstance()
{
    return 0;
}
