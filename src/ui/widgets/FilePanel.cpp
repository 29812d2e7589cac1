#include "FilePanel.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace {
const QString kLastFolder = QStringLiteral("FilePanelLastFolder");

FilePanel::Handler &handler()
{
    static FilePanel::Handler h;
    return h;
}

QString showDialog(const FilePanelRequest &request)
{
    QFileDialog dialog(request.parent, request.title, request.directory);
    dialog.setAcceptMode(request.kind == FilePanelRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == FilePanelRequest::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.suffix.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.suffix.toUpper(), request.suffix));
        dialog.setDefaultSuffix(request.suffix);
    }
    if (!request.proposedName.isEmpty())
        dialog.selectFile(QDir(request.directory).filePath(request.proposedName));
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.message.isEmpty()) {
        // Qt's own dialog has a grid layout to put the message in; a desktop's dialog does not.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            auto *message = new QLabel(request.message, &dialog);
            message->setObjectName(QStringLiteral("filePanelMessage"));
            message->setWordWrap(true);
            message->setTextFormat(Qt::PlainText);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (request.parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
} // namespace

QString FilePanel::startingFolder()
{
    const QString last = UserDefaults::standard()->stringForKey(kLastFolder);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString FilePanel::run(const FilePanelRequest &request_)
{
    FilePanelRequest request = request_;
    if (request.directory.isEmpty())
        request.directory = startingFolder();
    QString path = handler() ? handler()(request) : showDialog(request);
    if (path.isEmpty())
        return path;
    UserDefaults::standard()->setString(QFileInfo(path).absolutePath(), kLastFolder);
    if (request.kind != FilePanelRequest::Save || request.suffix.isEmpty())
        return path;
    if (QFileInfo(path).suffix().compare(request.suffix, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + request.suffix;
    return path;
}

void FilePanel::setHandler(Handler handler_)
{
    handler() = std::move(handler_);
}
