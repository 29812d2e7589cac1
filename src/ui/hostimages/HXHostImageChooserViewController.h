#pragma once

#include "refdata/HXHostImage.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <array>
#include <functional>

class HXExternalDataResourceController;
class HXHostImageSectionView;
class ManagedObject;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The position of an image in the chooser: its section (the raw value of its group) and
// its place in that section's shown list.
struct HXImageIndexPath
{
    int section = -1;
    int item = -1;
    bool isValid() const { return section >= 0 && item >= 0; }
    bool operator==(const HXImageIndexPath &) const = default;
};

// The host image chooser: every catalogue image in four sections (black and white, system,
// extra, custom) under their group titles, a filter field, and the commands that apply the
// chosen image to the hosts, reset their image, delete a custom image or import custom
// images from files. A window-modal dialog over the window that opens it; it dismisses
// itself after apply and reset.
class HXHostImageChooserViewController : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString NOTIFY filterStringChanged)

public:
    // Where the chooser finds its hosts: the objects the host list designates (the clicked
    // row, or the selection) and the host list's first selected object.
    struct HostSource
    {
        std::function<QList<ManagedObject *>()> clickedOrSelectedObjects;
        std::function<ManagedObject *()> selectedObject;
    };

    explicit HXHostImageChooserViewController(
        HostSource hosts, QWidget *parent = nullptr, HXExternalDataResourceController *catalogue = nullptr);
    ~HXHostImageChooserViewController() override;

    // The filter text; a null text shows every image, any other text (the empty one too)
    // the images whose display name contains it, ignoring case.
    QString filterString() const { return _filterString; }
    void setFilterString(const QString &filter);

    // The shown list of a section (0 to 3; empty for others).
    const HXHostImageList &shownImages(int section) const;
    HXImageIndexPath selectedIndexPath() const;
    void selectItem(const HXImageIndexPath &indexPath);

    // Marks and selects the image that the host list's first selected host shows.
    void selectCurrentHostImage();
    // Sets the selected image on the designated hosts and dismisses the chooser.
    void applyHostImage();
    // Clears the chosen image of the designated hosts and dismisses the chooser.
    void resetHostImage();
    // Deletes the selected custom image (its file); images of other sections stay.
    void deleteSelectedImage();
    void deleteHostImage(const HXImageIndexPath &indexPath);
    // Asks for image files and imports them as custom images.
    void addHostImageIcon();
    // Imports the files as custom images and shows the new ones; tells the user which
    // files were refused and why.
    void importCustomIcons(const QStringList &paths);

    HXHostImageSectionView *sectionView(int section) const;

Q_SIGNALS:
    void filterStringChanged();
    // The custom images changed (added or deleted): image menus elsewhere rebuild.
    void customHostImagesChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct HXHostImageChooserViewControllerTestAccess;
    void viewDidAppear();
    void reloadSections();
    void reloadSection(int section);
    void refreshCustomSection();
    void updateDeleteButton();
    void sectionSelectionChanged(int section);
    void showItemMenu(int section, const QPoint &position);
    void scrollToItem(const HXImageIndexPath &indexPath, bool centre);
    HXHostImageList *shownList(int section);

    HostSource m_hosts;
    HXExternalDataResourceController *m_catalogue;

    QLineEdit *searchField = nullptr;
    QPushButton *deleteButton = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    std::array<HXHostImageSectionView *, 4> m_sectionViews {};
    std::array<QLabel *, 4> m_headers {};

    HXHostImageList originalCustomHostImageObjects, originalSystemHostImageObjects, originalExtraHostImageObjects,
        originalBlackAndWhiteHostImageObjects;
    HXHostImageList customHostImageObjects, systemHostImageObjects, extraHostImageObjects,
        blackAndWhiteHostImageObjects;
    QString _filterString;
    bool m_syncingSelection = false;
};
