#pragma once

// CQuillonApp: prepares the process and runs the main window. It reads the
// command line (`--image FILE`, repeatable, and an optional recovery log),
// writes the ".QTF" desktop association, checks that the signature
// definition files beside the program open, attaches the images, and runs
// the main window until the user exits.

#include <QString>
#include <QStringList>

class QApplication;

struct StartOptions {
    QStringList images;  // --image FILE, in order
    QString logPath;     // the recovery log to load, quotes removed; may be empty
    bool ok { true };
    QString error;       // why the command line was refused
};

// Reads the arguments after the program name.
StartOptions ParseStartOptions(const QStringList& arguments);
// Trims `path` and removes a double quote at its start and one at its end.
QString StripLogPathQuotes(const QString& path);

class CQuillonApp {
public:
    explicit CQuillonApp(QApplication& app);

    // The whole run; returns the process's exit status.
    int InitInstance();

private:
    QApplication& m_app;
};
