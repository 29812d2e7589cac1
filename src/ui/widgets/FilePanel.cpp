#include "FilePanel.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {
FilePanel::Handler &handler()
{
    static FilePanel::Handler h;
    return h;
}
} // namespace

QString FilePanel::run(const FilePanelRequest &request)
{
    QString path;
    if (handler()) {
        path = handler()(request);
    } else {
        QFileDialog dialog(request.parent, request.title);
        dialog.setAcceptMode(
            request.kind == FilePanelRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.kind == FilePanelRequest::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!request.suffix.isEmpty()) {
            dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.suffix.toUpper(), request.suffix));
            dialog.setDefaultSuffix(request.suffix);
        }
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
        if (request.parent)
            dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        path = dialog.selectedFiles().first();
    }
    if (path.isEmpty() || request.kind != FilePanelRequest::Save || request.suffix.isEmpty())
        return path;
    if (QFileInfo(path).suffix().compare(request.suffix, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + request.suffix;
    return path;
}

void FilePanel::setHandler(Handler handler_)
{
    handler() = std::move(handler_);
}
