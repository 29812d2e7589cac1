#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

class Device;
class HXNetworkToolsViewController;
class ManagedObjectContext;
class QClipboard;
class QWidget;

// One tool of the network tools pane: builds its page, shows the selected host's options and
// the selected hosts' results, runs on a host whose tool flag is set, copies and selects its
// results. The pane switches between the tools and keeps what they share (the chooser, the
// start/stop button, the status line, the host list's selection).
class HXNetworkToolController : public QObject
{
    Q_OBJECT

public:
    explicit HXNetworkToolController(HXNetworkToolsViewController *pane);

    // Builds the tool's controls into its page of the pane.
    virtual void buildPage(QWidget *page) = 0;
    // Once the pane's view is loaded.
    virtual void paneDidLoad(ManagedObjectContext *context) { Q_UNUSED(context) }
    // The keys of the selected host the tool's controls show.
    virtual QStringList observedHostKeys() const { return {}; }
    // The results of the selected hosts.
    virtual void showContent(const QList<Device *> &hosts) { Q_UNUSED(hosts) }
    // The selected host's options (null: none is selected).
    virtual void showHostOptions(Device *host) { Q_UNUSED(host) }
    // Controls that follow the selected host's state (null: none is selected).
    virtual void updateControls(Device *host) { Q_UNUSED(host) }
    // The status line while the tool is chosen, for the selected host.
    virtual QString status(Device *host, bool running) const;
    // What the tool's fields show for a host without its own values is what the tool runs with.
    virtual void storeShownDefaults(Device *host) { Q_UNUSED(host) }
    // Runs the tool on the host, whose tool flag is set.
    virtual void start(Device *host) = 0;
    // Copies the clicked or selected results; a tool without any beeps.
    virtual void copyResults(QClipboard *clipboard);
    virtual void selectAll() = 0;

protected:
    HXNetworkToolsViewController *pane() const { return m_pane; }
    Device *deviceForObjectId(const QVariant &objectId) const;
    // Stores the value a field shows for a key the host has no value of.
    static void storeIfUnset(Device *host, const QString &key, const QVariant &shown);
    // Response times in copied text.
    static QString formattedTime(const QVariant &milliseconds);

private:
    HXNetworkToolsViewController *m_pane;
};
