#include "HXModelIDInfoViewController.h"

#include "model/entities/Device.h"
#include "ui/models/HXArrayController.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

HXModelIDInfoViewController::HXModelIDInfoViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXModelIDInfoViewController"));
    setWindowFlags(Qt::Popup);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);
    m_modelTextField = new QLabel(QApplication::translate("ModelInfo", "Unknown Model"), this);
    m_modelTextField->setObjectName(QStringLiteral("modelTextField"));
    QFont bold = m_modelTextField->font();
    bold.setBold(true);
    m_modelTextField->setFont(bold);
    m_modelTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_architectureTextField = new QLabel(this);
    m_architectureTextField->setObjectName(QStringLiteral("architectureTextField"));
    m_architectureTextField->setForegroundRole(QPalette::PlaceholderText);
    m_descriptionTextField = new QLabel(this);
    m_descriptionTextField->setObjectName(QStringLiteral("descriptionTextField"));
    m_descriptionTextField->setWordWrap(true);
    m_descriptionTextField->setMaximumWidth(320);
    m_descriptionTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_modelTextField);
    layout->addWidget(m_architectureTextField);
    layout->addWidget(m_descriptionTextField);
}

void HXModelIDInfoViewController::popup(QWidget *anchor)
{
    fill();
    adjustSize();
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    if (QScreen *screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left(), at.x() - width() / 2, area.right() - width()));
        at.setY(qMin(at.y(), area.bottom() - height()));
    }
    move(at);
    show();
}

void HXModelIDInfoViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    fill();
}

void HXModelIDInfoViewController::fill()
{
    HXArrayController *hosts = hostsArrayController();
    auto *host = hosts ? qobject_cast<Device *>(hosts->selectedObject()) : nullptr;
    if (!host || host->isDeleted())
        return;
    fill(host->modelIDInfos(), host->modelID());
}

void HXModelIDInfoViewController::fill(const std::optional<QHash<QString, QString>> &info, const QString &modelID)
{
    if (!info)
        return;
    if (const QString model = info->value(QStringLiteral("model")); !model.isEmpty())
        m_modelTextField->setText(model);
    else if (!modelID.isEmpty())
        m_modelTextField->setText(modelID);
    const QString architecture = info->value(QStringLiteral("architecture"));
    const QString processor = info->value(QStringLiteral("processor"));
    m_architectureTextField->show();
    m_architectureTextField->setToolTip(QString());
    if (!architecture.isEmpty()) {
        m_architectureTextField->setText(architecture);
        if (!processor.isEmpty())
            m_architectureTextField->setToolTip(processor);
    } else if (!processor.isEmpty()) {
        m_architectureTextField->setText(processor);
    } else {
        m_architectureTextField->hide();
    }
    m_descriptionTextField->setText(info->value(QStringLiteral("description")));
}
