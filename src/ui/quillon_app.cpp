/*
 * Turns the command line into StartOptions and runs the main dialog. ParseStartOptions collects
 * the repeatable --image files and joins the remaining words into one log path. InitInstance
 * refuses a bad command line with status 2, registers the log file type, stops without a window
 * when the signature definition files fail the check, then attaches each image and hands the log
 * path to CQuillonDlg, whose start-up check runs once the dialog's event loop turns.
 */
#include "ui/quillon_app.h"

#include "formats/signatures/signature_defs.h"
#include "app/session.h"
#include "ui/desktop_association.h"
#include "ui/quillon_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

QString StripLogPathQuotes(const QString& path)
{
    // Trimming comes first, so quotes with spaces outside them are still at the ends: ` "a b" `
    // becomes `a b`.
    QString stripped = path.trimmed();
    if (stripped.startsWith('"'))
        stripped.remove(0, 1);
    if (stripped.endsWith('"'))
        stripped.chop(1);
    return stripped;
}

StartOptions ParseStartOptions(const QStringList& arguments)
{
    StartOptions options;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The next argument is taken as the file and skipped by ++i, so it never becomes a
        // positional word.
        if (argument == "--image") {
            if (i + 1 >= arguments.size()) {
                options.ok = false;
                options.error = "--image needs a file";
                return options;
            }
            options.images << arguments[++i];
        } else if (argument.startsWith("--image=")) {
            // mid(8) drops the eight characters of "--image=": "--image=a.img" gives "a.img", and
            // "--image=" adds an empty entry.
            options.images << argument.mid(8);
        } else if (argument == "--") {
            positional << arguments.mid(i + 1);
            break;
        } else if (argument.startsWith("--")) {
            options.ok = false;
            options.error = "unknown option " + argument;
            return options;
        } else {
            positional << argument;
        }
    }
    // A launcher may split an unquoted path with spaces into several words.
    options.logPath = StripLogPathQuotes(positional.join(' '));
    return options;
}

CQuillonApp::CQuillonApp(QApplication& app)
    : m_app(app)
{
}

int CQuillonApp::InitInstance()
{
    QApplication::setApplicationName("Stelvoran");
    QApplication::setApplicationDisplayName("Stelvoran");

    // mid(1) drops the program name.
    StartOptions options = ParseStartOptions(m_app.arguments().mid(1));
    if (!options.ok) {
        // Status 2 is returned before any window is created.
        std::fprintf(stderr, "stelvoran: %s\nusage: stelvoran [--image FILE]... [LOG.QTF]\n", qPrintable(options.error));
        return 2;
    }

    // A failed association is only reported; the start goes on.
    AssociationResult association = RegisterLogFileType();
    if (!association.ok)
        QMessageBox::information(nullptr, "Message", AssociationFailedText());

    // The Signature page reads its definition files from beside the program;
    // without them the program does not start.
    std::string error;
    if (!stelvoran::CheckSignatureFiles(stelvoran::ProgramFolder(), &error)) {
        QMessageBox::information(nullptr, "Message", QString::fromStdString(error));
        // Status 0 and no main window.
        return 0;
    }

    stelvoran::Session session;
    CQuillonDlg dialog(session, options.logPath);
    for (const QString& image : options.images) {
        QString reason;
        if (!dialog.AttachImage(image, &reason))
            QMessageBox::information(nullptr, "Message", "The disk image " + image + " could not be attached.\n\n" + reason);
    }
    // The zero-delay timer only fires once dialog.exec() runs its event loop, so the start-up log
    // check and its splash come after the main window is shown.
    QTimer::singleShot(0, &dialog, &CQuillonDlg::CheckStartupLogPath);
    dialog.exec();
    return dialog.ExitCode();
}
