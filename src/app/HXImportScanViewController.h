#pragma once

#include <QObject>
#include <QUrl>

// The import sheet's controller: takes the backup file to import. The sheet and the import
// itself belong to the import; until it is shown, presenting records the request.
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

    // Presents the sheet over the main window.
    void present();

Q_SIGNALS:
    void presented(const QUrl &documentURL);

private:
    QUrl m_documentURL;
};
