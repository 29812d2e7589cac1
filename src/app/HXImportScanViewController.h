#pragma once

#include "ui/exchange/HXImportScanSheet.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class HXTreeController;
class ManagedObjectContext;
class QWidget;

// Presents the import sheet for a backup file over the main window and selects the last
// imported scan in the sidebar when the import has saved.
class HXImportScanViewController : public QObject
{
    Q_OBJECT

public:
    explicit HXImportScanViewController(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QUrl documentURL() const { return m_documentURL; }
    void setDocumentURL(const QUrl &url) { m_documentURL = url; }

    void setManagedObjectContext(ManagedObjectContext *context) { m_context = context; }
    void setWindow(QWidget *window) { m_window = window; }
    void setScansTreeController(HXTreeController *controller) { m_tree = controller; }

    // Whether a file may be imported: its extension is "halvexo", in that case. Another file is
    // refused with a beep, a log line and an alert over `alertParent` naming it.
    static bool takesFile(const QString &path, QWidget *alertParent);

    // Presents the sheet over the main window.
    void present();
    // The sheet shown now; none when it is gone.
    HXImportScanSheet *sheet() const { return m_sheet; }

Q_SIGNALS:
    void presented(const QUrl &documentURL);

private:
    QUrl m_documentURL;
    ManagedObjectContext *m_context = nullptr;
    QPointer<QWidget> m_window;
    HXTreeController *m_tree = nullptr;
    QPointer<HXImportScanSheet> m_sheet;
};
