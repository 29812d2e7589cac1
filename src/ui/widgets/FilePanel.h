#pragma once

#include <QString>
#include <functional>

class QWidget;

// The save and open panels of the commands. Production shows a QFileDialog; tests install a
// handler that answers at once, as Alert does for alerts.
struct FilePanelRequest
{
    enum Kind { Save, Open };
    Kind kind = Save;
    QString title;
    QString proposedName; // the name preset in a save panel
    QString suffix; // the one allowed file type, without the dot
    QWidget *parent = nullptr;
    QString message; // a line above the file list
    QString prompt; // the accept button's text; empty: the dialog's own
    // The folder the panel opens in; run() fills it when empty (startingFolder()).
    QString directory;
};

class FilePanel
{
public:
    // The chosen path; empty when the user cancelled. A save panel's answer carries the suffix.
    static QString run(const FilePanelRequest &request);

    // The folder of the last file chosen in any panel (kept in "FilePanelLastFolder") while it
    // exists, else Documents, else the home folder.
    static QString startingFolder();

    using Handler = std::function<QString(const FilePanelRequest &)>;

private:
    friend struct FilePanelTestAccess;
    // Answers in place of the dialog while set.
    static Handler &handler();
};
