#pragma once

#include <QString>
#include <functional>

class QWidget;

// The save and open panels of the commands. Production shows a QFileDialog; tests install a
// handler that answers at once (FilePanel::setHandler), as Alert does for alerts.
struct FilePanelRequest
{
    enum Kind { Save, Open };
    Kind kind = Save;
    QString title;
    QString proposedName; // the name preset in a save panel
    QString suffix; // the one allowed file type, without the dot
    QWidget *parent = nullptr;
};

class FilePanel
{
public:
    // The chosen path; empty when the user cancelled. A save panel's answer carries the suffix.
    static QString run(const FilePanelRequest &request);

    using Handler = std::function<QString(const FilePanelRequest &)>;
    // Replaces the dialog (tests); an empty handler restores it.
    static void setHandler(Handler handler);
};
