#include "FilePanel.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

namespace {
const QString kLastFolder = QStringLiteral("FilePanelLastFolder");

// The file a save panel's answer names: with the suffix added unless it has it already
// ("Audit 1.2" becomes "Audit 1.2.csv"; Qt's default suffix is added only to a name without
// any dot).
QString withSuffix(const QString &path, const QString &suffix)
{
    if (suffix.isEmpty() || QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    return path + QLatin1Char('.') + suffix;
}

// A save panel completes the name before Qt's dialog checks it for an existing file, so the
// question before a file is replaced is about the file that will be written.
class PanelDialog : public QFileDialog
{
public:
    PanelDialog(QWidget *parent, const QString &title, const QString &directory, QString suffix)
        : QFileDialog(parent, title, directory)
        , m_suffix(std::move(suffix))
    {
    }

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (acceptMode() == AcceptSave && files.size() == 1 && edit && !QFileInfo(files.first()).isDir()) {
            const QString target = withSuffix(files.first(), m_suffix);
            if (target != files.first()) {
                const QFileInfo info(target);
                edit->setText(info.absolutePath() == directory().absolutePath() ? info.fileName() : target);
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_suffix;
};

QString showDialog(const FilePanelRequest &request)
{
    PanelDialog dialog(request.parent, request.title, request.directory, request.suffix);
    dialog.setAcceptMode(request.kind == FilePanelRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A desktop's own dialog would check the name as typed, without the suffix.
    if (request.kind == FilePanelRequest::Save)
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(request.kind == FilePanelRequest::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.suffix.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.suffix.toUpper(), request.suffix));
        dialog.setDefaultSuffix(request.suffix);
        // An open panel lists the files of that type only, the suffix in its one case.
        if (request.kind == FilePanelRequest::Open)
            dialog.setFilter(dialog.filter() | QDir::CaseSensitive);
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
    const QString path = handler() ? handler()(request) : showDialog(request);
    if (path.isEmpty())
        return path;
    UserDefaults::standard()->setString(QFileInfo(path).absolutePath(), kLastFolder);
    return request.kind == FilePanelRequest::Save ? withSuffix(path, request.suffix) : path;
}

FilePanel::Handler &FilePanel::handler()
{
    static Handler h;
    return h;
}
