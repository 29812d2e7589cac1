#include "ui/hostimages/HXHostImageChooserViewController.h"

#include "ui/widgets/Alert.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "refdata/HXCustomIconImporter.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/hostimages/HXHostImageSectionView.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int CustomSection = int(HXHostImageType::Custom);

// The images of a list whose display name contains `filter`, ignoring case; an empty
// filter is contained in nothing.
HXHostImageList filtered(const HXHostImageList &images, const QString &filter)
{
    HXHostImageList kept;
    if (filter.isEmpty())
        return kept;
    for (const std::shared_ptr<HXHostImage> &image : images) {
        if (image->name().value_or(QString()).contains(filter, Qt::CaseInsensitive))
            kept << image;
    }
    return kept;
}

QList<Device *> devicesOnly(const QList<ManagedObject *> &objects, bool *allDevices)
{
    QList<Device *> devices;
    *allDevices = true;
    for (ManagedObject *object : objects) {
        if (auto *device = qobject_cast<Device *>(object))
            devices << device;
        else
            *allDevices = false;
    }
    return devices;
}

} // namespace

HXHostImageChooserViewController::HXHostImageChooserViewController(
    HostSource hosts, QWidget *parent, HXExternalDataResourceController *catalogue)
    : QDialog(parent)
    , m_hosts(std::move(hosts))
    , m_catalogue(catalogue ? catalogue : HXExternalDataResourceController::sharedInstance())
{
    setObjectName(QStringLiteral("HostImageChooser"));
    setWindowTitle(hxLocalized("Host Image"));
    setWindowModality(Qt::WindowModal);
    resize(640, 560);

    searchField = new QLineEdit(this);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setPlaceholderText(hxLocalized("Filter"));
    searchField->setClearButtonEnabled(true);
    connect(searchField, &QLineEdit::textChanged, this,
        [this](const QString &text) { setFilterString(text.isEmpty() ? QString() : text); });

    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(8, 4, 8, 8);
    sections->setSpacing(2);
    for (int section : { 0, 1, 2, 3 }) {
        auto *header = new QLabel(hostImageTypeTitle(*hostImageTypeFromRawValue(section)), content);
        header->setObjectName(QStringLiteral("Header"));
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        header->setContentsMargins(2, section == 0 ? 2 : 10, 0, 2);
        auto *view = new HXHostImageSectionView(content);
        view->setObjectName(QStringLiteral("HostImage%1").arg(section));
        m_headers[size_t(section)] = header;
        m_sectionViews[size_t(section)] = view;
        sections->addWidget(header);
        sections->addWidget(view);
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, section] { sectionSelectionChanged(section); });
        connect(view, &HXHostImageSectionView::itemDoubleClicked, this, [this, section](int row) {
            selectItem({ section, row });
            applyHostImage();
        });
        connect(view, &QWidget::customContextMenuRequested, this,
            [this, section](const QPoint &position) { showItemMenu(section, position); });
    }
    sections->addStretch(1);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("hostImagesCollectionView"));
    m_scrollArea->setWidget(content);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setBackgroundRole(QPalette::Base);
    m_scrollArea->verticalScrollBar()->setSingleStep(HXHostImageItemDelegate::TileSize.height() / 3);

    auto *addButton = new QPushButton(hxLocalized("Add Icons…"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setToolTip(hxLocalized("Import image files as custom host images."));
    addButton->setAutoDefault(false);
    connect(addButton, &QPushButton::clicked, this, &HXHostImageChooserViewController::addHostImageIcon);
    deleteButton = new QPushButton(hxLocalized("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setAutoDefault(false);
    connect(deleteButton, &QPushButton::clicked, this, &HXHostImageChooserViewController::deleteSelectedImage);
    auto *resetButton = new QPushButton(hxLocalized("Reset"), this);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    resetButton->setToolTip(hxLocalized("Show the automatic image again."));
    resetButton->setAutoDefault(false);
    connect(resetButton, &QPushButton::clicked, this, &HXHostImageChooserViewController::resetHostImage);
    auto *cancelButton = new QPushButton(hxLocalized("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *applyButton = new QPushButton(hxLocalized("Apply"), this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setDefault(true);
    connect(applyButton, &QPushButton::clicked, this, &HXHostImageChooserViewController::applyHostImage);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(resetButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(searchField);
    layout->addWidget(m_scrollArea, 1);
    layout->addLayout(buttons);

    // Loading: system, extra, custom, black and white; an absent group shows as empty.
    systemHostImageObjects = m_catalogue->systemHostImagesArray().value_or(HXHostImageList());
    extraHostImageObjects = m_catalogue->extraHostImagesArray().value_or(HXHostImageList());
    customHostImageObjects = m_catalogue->customHostImagesArray().value_or(HXHostImageList());
    blackAndWhiteHostImageObjects = m_catalogue->blackAndWhiteHostImagesArray().value_or(HXHostImageList());
    originalSystemHostImageObjects = systemHostImageObjects;
    originalExtraHostImageObjects = extraHostImageObjects;
    originalCustomHostImageObjects = customHostImageObjects;
    originalBlackAndWhiteHostImageObjects = blackAndWhiteHostImageObjects;
    reloadSections();
    deleteButton->hide();
}

HXHostImageChooserViewController::~HXHostImageChooserViewController() = default;

HXHostImageList *HXHostImageChooserViewController::shownList(int section)
{
    switch (section) {
    case 0:
        return &blackAndWhiteHostImageObjects;
    case 1:
        return &systemHostImageObjects;
    case 2:
        return &extraHostImageObjects;
    case 3:
        return &customHostImageObjects;
    default:
        return nullptr;
    }
}

const HXHostImageList &HXHostImageChooserViewController::shownImages(int section) const
{
    static const HXHostImageList none;
    const HXHostImageList *list = const_cast<HXHostImageChooserViewController *>(this)->shownList(section);
    return list ? *list : none;
}

HXHostImageSectionView *HXHostImageChooserViewController::sectionView(int section) const
{
    return section >= 0 && section < 4 ? m_sectionViews[size_t(section)] : nullptr;
}

void HXHostImageChooserViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        deleteButton->hide();
        searchField->setFocus();
        viewDidAppear();
    }
}

void HXHostImageChooserViewController::viewDidAppear()
{
    // Every section is emptied and filled again, then the host's image is marked.
    setFilterString(QStringLiteral(""));
    const QPointer<HXHostImageChooserViewController> self(this);
    Clock::singleShot(100, this, [self] {
        if (!self)
            return;
        self->setFilterString(QString());
        Clock::singleShot(500, self, [self] {
            if (self)
                self->selectCurrentHostImage();
        });
    });
}

void HXHostImageChooserViewController::setFilterString(const QString &filter)
{
    if (filter.isNull() == _filterString.isNull() && filter == _filterString)
        return;
    _filterString = filter;
    if (!filter.isNull()) {
        customHostImageObjects = filtered(originalCustomHostImageObjects, filter);
        systemHostImageObjects = filtered(originalSystemHostImageObjects, filter);
        extraHostImageObjects = filtered(originalExtraHostImageObjects, filter);
        blackAndWhiteHostImageObjects = filtered(originalBlackAndWhiteHostImageObjects, filter);
    } else {
        customHostImageObjects = originalCustomHostImageObjects;
        systemHostImageObjects = originalSystemHostImageObjects;
        extraHostImageObjects = originalExtraHostImageObjects;
        blackAndWhiteHostImageObjects = originalBlackAndWhiteHostImageObjects;
    }
    if (searchField->text() != filter) {
        const QSignalBlocker blocker(searchField);
        searchField->setText(filter);
    }
    Q_EMIT filterStringChanged();
    reloadSections();
}

void HXHostImageChooserViewController::reloadSections()
{
    for (int section : { 0, 1, 2, 3 })
        reloadSection(section);
}

void HXHostImageChooserViewController::reloadSection(int section)
{
    HXHostImageSectionView *view = sectionView(section);
    const QSignalBlocker blocker(view->selectionModel());
    view->sectionModel()->setImages(shownImages(section));
    // The selection follows the marks of the records.
    const HXHostImageList &images = shownImages(section);
    for (int i = 0; i < images.size(); ++i) {
        if (images.at(i)->isSelected())
            view->selectionModel()->select(view->sectionModel()->index(i), QItemSelectionModel::Select);
    }
    m_headers[size_t(section)]->setVisible(true);
}

HXImageIndexPath HXHostImageChooserViewController::selectedIndexPath() const
{
    for (int section : { 0, 1, 2, 3 }) {
        const QModelIndexList rows = m_sectionViews[size_t(section)]->selectionModel()->selectedIndexes();
        if (!rows.isEmpty())
            return { section, rows.first().row() };
    }
    return {};
}

void HXHostImageChooserViewController::selectItem(const HXImageIndexPath &indexPath)
{
    HXHostImageSectionView *view = sectionView(indexPath.section);
    if (!view || indexPath.item < 0 || indexPath.item >= view->sectionModel()->rowCount())
        return;
    view->selectionModel()->select(view->sectionModel()->index(indexPath.item), QItemSelectionModel::ClearAndSelect);
    view->setCurrentIndex(view->sectionModel()->index(indexPath.item));
}

void HXHostImageChooserViewController::sectionSelectionChanged(int section)
{
    if (m_syncingSelection)
        return;
    m_syncingSelection = true;
    HXHostImageSectionView *view = sectionView(section);
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    // One image at a time over all sections: a new selection clears the other marks.
    for (int other : { 0, 1, 2, 3 }) {
        const bool keep = other == section && !selected.isEmpty();
        const HXHostImageList &images = shownImages(other);
        for (int i = 0; i < images.size(); ++i) {
            const bool marked = keep && selected.first().row() == i;
            if (images.at(i)->isSelected() != marked) {
                images.at(i)->setSelected(marked);
                sectionView(other)->sectionModel()->refreshRow(i);
            }
        }
        if (other != section && !selected.isEmpty())
            sectionView(other)->selectionModel()->clearSelection();
    }
    m_syncingSelection = false;
    updateDeleteButton();
}

void HXHostImageChooserViewController::updateDeleteButton()
{
    deleteButton->setVisible(selectedIndexPath().section == CustomSection);
}

void HXHostImageChooserViewController::selectCurrentHostImage()
{
    deleteButton->hide();
    auto *device = qobject_cast<Device *>(m_hosts.selectedObject ? m_hosts.selectedObject() : nullptr);
    if (!device)
        return;
    const QString key = device->imageName();
    HXImageIndexPath found;
    m_syncingSelection = true;
    for (int section : { 2, 1, 3, 0 }) {
        const HXHostImageList &images = shownImages(section);
        HXHostImageSectionView *view = sectionView(section);
        view->selectionModel()->clearSelection();
        for (int i = 0; i < images.size(); ++i) {
            const bool match = !key.isNull() && images.at(i)->key() == key;
            images.at(i)->setSelected(match);
            if (match) {
                view->selectionModel()->select(view->sectionModel()->index(i), QItemSelectionModel::Select);
                if (!found.isValid())
                    found = { section, i };
                if (section == CustomSection)
                    deleteButton->show();
            }
            view->sectionModel()->refreshRow(i);
        }
    }
    m_syncingSelection = false;
    if (found.isValid())
        scrollToItem(found, true);
}

void HXHostImageChooserViewController::scrollToItem(const HXImageIndexPath &indexPath, bool centre)
{
    HXHostImageSectionView *view = sectionView(indexPath.section);
    if (!view || indexPath.item < 0)
        return;
    // Section heights follow their widths: let pending layouts settle before measuring.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *content = m_scrollArea->widget();
    if (content->layout())
        content->layout()->activate();
    const QRect item = view->visualRect(view->sectionModel()->index(indexPath.item));
    const QPoint topLeft = view->viewport()->mapTo(content, item.topLeft());
    if (centre) {
        m_scrollArea->ensureVisible(
            topLeft.x() + item.width() / 2, topLeft.y() + item.height() / 2, 0, m_scrollArea->viewport()->height() / 2);
    } else {
        const int headerHeight = m_headers[size_t(indexPath.section)]->height();
        m_scrollArea->verticalScrollBar()->setValue(topLeft.y() - headerHeight);
    }
}

void HXHostImageChooserViewController::applyHostImage()
{
    const HXImageIndexPath indexPath = selectedIndexPath();
    if (indexPath.isValid() && indexPath.section <= CustomSection && m_hosts.clickedOrSelectedObjects) {
        bool allDevices = false;
        const QList<Device *> devices = devicesOnly(m_hosts.clickedOrSelectedObjects(), &allDevices);
        const HXHostImageList &images = shownImages(indexPath.section);
        if (allDevices && indexPath.item < images.size()) {
            const QString key = images.at(indexPath.item)->key();
            for (Device *device : devices)
                device->setImageName(key);
        }
    }
    accept();
}

void HXHostImageChooserViewController::resetHostImage()
{
    if (m_hosts.clickedOrSelectedObjects) {
        bool allDevices = false;
        const QList<Device *> devices = devicesOnly(m_hosts.clickedOrSelectedObjects(), &allDevices);
        if (allDevices) {
            for (Device *device : devices)
                device->setImageName(QString()); // the automatic image applies again
        }
    }
    accept();
}

void HXHostImageChooserViewController::deleteSelectedImage()
{
    deleteHostImage(selectedIndexPath());
}

void HXHostImageChooserViewController::deleteHostImage(const HXImageIndexPath &indexPath)
{
    if (indexPath.section >= 0 && indexPath.section < CustomSection) {
        hxLog(QStringLiteral("WARNING: #89x347x"));
        return;
    }
    if (indexPath.section != CustomSection || indexPath.item < 0 || indexPath.item >= customHostImageObjects.size())
        return;
    const std::shared_ptr<HXHostImage> image = customHostImageObjects.at(indexPath.item);
    const QString key = image->key();
    const QString path = m_catalogue->applicationCustomIconsDirectory().toLocalFile() + QLatin1Char('/') + key
        + QStringLiteral(".tiff");
    if (!isSafeHostImageKey(key) || !QFile::remove(path)) {
        hxLog(QStringLiteral("WARNING: #3ud8Zz"));
        return;
    }
    m_catalogue->discardCachedHostImage(key);
    if (auto *device = qobject_cast<Device *>(m_hosts.selectedObject ? m_hosts.selectedObject() : nullptr);
        device && device->imageName() == key)
        device->setImageName(QString());
    image->setSelected(false);
    refreshCustomSection();
    const QPointer<HXHostImageChooserViewController> self(this);
    Clock::singleShot(110, this, [self] {
        if (self)
            self->selectCurrentHostImage();
    });
}

void HXHostImageChooserViewController::refreshCustomSection()
{
    m_catalogue->discardCustomHostImagesArray();
    Q_EMIT customHostImagesChanged();
    customHostImageObjects = m_catalogue->customHostImagesArray().value_or(HXHostImageList());
    originalCustomHostImageObjects = customHostImageObjects;
    reloadSection(CustomSection);
    updateDeleteButton();
}

void HXHostImageChooserViewController::addHostImageIcon()
{
    setFilterString(QString());
    const QString filter = hxLocalized("Images") + QStringLiteral(" (")
        + HXCustomIconImporter::acceptedFilePatterns().join(QLatin1Char(' ')) + QLatin1Char(')');
    auto *dialog = new QFileDialog(this, hxLocalized("Add Custom Host Images"), QString(), filter);
    dialog->setObjectName(QStringLiteral("customIconOpenPanel"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &HXHostImageChooserViewController::importCustomIcons);
    dialog->open();
}

void HXHostImageChooserViewController::importCustomIcons(const QStringList &paths)
{
    const QString folder = m_catalogue->applicationCustomIconsDirectory().toLocalFile();
    const HXCustomIconImporter::Result result = HXCustomIconImporter(folder).importFiles(paths);
    for (const QString &fileName : result.writtenFiles)
        m_catalogue->discardCachedHostImage(fileName.chopped(int(QStringLiteral(".tiff").size())));
    refreshCustomSection();
    if (!customHostImageObjects.isEmpty())
        scrollToItem({ CustomSection, 0 }, false);
    if (!result.refusals.isEmpty()) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.message = result.refusals.size() == 1 ? hxLocalized("A file could not be imported.")
                                                      : hxLocalized("Some files could not be imported.");
        request.informativeText = result.refusals.join(QLatin1Char('\n'));
        request.parent = this;
        Alert::run(request);
    }
}

void HXHostImageChooserViewController::showItemMenu(int section, const QPoint &position)
{
    HXHostImageSectionView *view = sectionView(section);
    const QModelIndex index = view->indexAt(position);
    if (!index.isValid())
        return; // no item under the pointer: no item menu
    selectItem({ section, index.row() });
    QMenu menu(this);
    QAction *setAction = menu.addAction(hxLocalized("Set Host Image"));
    QAction *removeAction = menu.addAction(hxLocalized("Remove Image"));
    removeAction->setEnabled(section == CustomSection);
    const HXImageIndexPath indexPath { section, index.row() };
    connect(setAction, &QAction::triggered, this, &HXHostImageChooserViewController::applyHostImage);
    connect(removeAction, &QAction::triggered, this, [this, indexPath] { deleteHostImage(indexPath); });
    menu.exec(view->viewport()->mapToGlobal(position));
}
