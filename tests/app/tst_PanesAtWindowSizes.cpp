// The main window's panes as a user sees them under a window manager: at the window's minimum
// size every placeholder reads in full or elides with an ellipsis, the help popovers of the
// inspector open inside the window, and the host log gives its messages the room the dates
// leave.

#include "AppHarness.h"
#include "LogTableViewProbe.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/UserDefaults.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXLogTableModel.h"
#include "ui/inspector/HXLogTableView.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/HXElidedLabel.h"
#include "ui/widgets/HXHelpViewController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>

class tst_PanesAtWindowSizes : public QObject
{
    Q_OBJECT

    AppHarness h;
    const QDateTime t0 = QDateTime(QDate(2026, 12, 12), QTime(14, 31, 7));

    AppDelegate *d() const { return h.delegate.get(); }
    QMainWindow *window() const { return d()->mainWindow(); }
    HXInspectorViewController *inspector() const
    {
        return HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController);
    }
    template <typename T> QList<T *> all() const
    {
        return d()->managedObjectContext()->fetch<T>(FetchRequest(T::entityName()));
    }
    Scan *scanNamed(const QString &name) const
    {
        for (Scan *scan : all<Scan>())
            if (scan->name() == name)
                return scan;
        return nullptr;
    }
    Device *host() const { return scanNamed(QStringLiteral("Office"))->hosts().value_or(QList<Device *>()).value(0); }

    // The inspector's tab as its chooser in the toolbar shows it.
    void showInspectorTab(int tab)
    {
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        if (controller->inspectorSegmentedControl()->selectedSegment() != tab)
            controller->inspectorSegmentedControl()->button(tab)->click();
        HX_TRY_VERIFY(inspector()->childViewController(tab)->isVisible(), 5000);
    }

    // With HALVEXO_SCREENSHOT_DIR set: the screen in the light and the dark palette.
    static void screenshots(const QString &name)
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        inShotPalettes([&](const QString &suffix) {
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
                dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
        });
    }

    // The one-line labels of the window that are cut: a text neither whole nor elided with its
    // whole text in the tool tip, or a label that reaches past a pane that holds it.
    static QStringList cutLabels(QWidget *window)
    {
        QStringList cut;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || label->width() == 0)
                continue;
            const QString text = label->text();
            if (text.isEmpty() || !label->pixmap().isNull())
                continue;
            QString fault;
            if (auto *elided = qobject_cast<HXElidedLabel *>(label)) {
                const QString shown = elided->shownText();
                if (shown != elided->text() && !(shown.contains(QChar(0x2026)) && label->toolTip() == elided->text()))
                    fault = QStringLiteral("shown as “%1”").arg(shown);
            } else if (label->textFormat() != Qt::RichText && label->contentsRect().width() < label->sizeHint().width()
                       - label->contentsMargins().left() - label->contentsMargins().right()) {
                fault = QStringLiteral("%1 px of %2").arg(label->width()).arg(label->sizeHint().width());
            }
            // Clipped by a pane: up to the page a scroll area moves, or the window.
            for (QWidget *pane = label->parentWidget(); fault.isEmpty() && pane && pane != window;
                 pane = pane->parentWidget()) {
                if (qobject_cast<QAbstractScrollArea *>(pane->parentWidget() ? pane->parentWidget()->parentWidget() : nullptr))
                    break;
                const QRect r(label->mapTo(pane, QPoint(0, 0)), label->size());
                if (r.right() > pane->width() || r.left() < 0)
                    fault = QStringLiteral("past the right edge of %1").arg(pane->objectName());
            }
            if (!fault.isEmpty())
                cut << QStringLiteral("“%1” (%2): %3").arg(text, label->objectName(), fault);
        }
        return cut;
    }

private Q_SLOTS:
    void initTestCase()
    {
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        h.resetAccount();
        h.withStore([this](ManagedObjectContext &context) {
            auto *office = context.insert<Scan>();
            office->setType(ScanType::Custom);
            office->setName(QStringLiteral("Office"));
            const QStringList names = { QStringLiteral("printer"), QStringLiteral("nas") };
            for (int i = 0; i < names.size(); ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.0.%1").arg(i + 1));
                host->setMac(QStringLiteral("02:00:00:00:02:0%1").arg(i + 1));
                host->setName(names.at(i));
                host->setScan(office);
                if (i != 0)
                    continue;
                // More lines than the table shows at the minimum size.
                const QStringList messages = { QStringLiteral("New MAC address: 02:00:00:00:02:01."),
                    QStringLiteral("Host is online."), QStringLiteral("New IP address:\n198.18.0.1."),
                    QStringLiteral("Host is offline.") };
                for (int m = 0; m < 4 * messages.size(); ++m) {
                    auto *log = context.insert<Log>();
                    log->setMessage(messages.at(m % messages.size()));
                    log->setDate(t0.addSecs(-3600 * m));
                    log->setHost(host);
                }
            }
            auto *empty = context.insert<Scan>();
            empty->setType(ScanType::Custom);
            empty->setName(QStringLiteral("Empty"));
            QVERIFY(context.save());
        });
        QVERIFY(h.openMainWindow());
        QCOMPARE(window()->width(), 1200);
    }
    void cleanupTestCase() { AppHarness::closeMainWindow(); }

    // The window at its minimum size: no host selected, one host, an empty scan; each
    // inspector tab.
    void placeholdersAtTheMinimumSize_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<bool>("hostSelected");
        QTest::addColumn<int>("tab");
        for (const int tab : { 0, 1, 2 }) {
            QTest::addRow("no host, tab %d", tab) << QStringLiteral("Office") << false << tab;
            QTest::addRow("one host, tab %d", tab) << QStringLiteral("Office") << true << tab;
            QTest::addRow("empty scan, tab %d", tab) << QStringLiteral("Empty") << false << tab;
        }
    }
    void placeholdersAtTheMinimumSize()
    {
        QFETCH(QString, scan);
        QFETCH(bool, hostSelected);
        QFETCH(int, tab);
        window()->resize(window()->minimumSize());
        HX_TRY_COMPARE(window()->size(), QSize(760, 420), 5000);
        d()->scansTreeController()->selectScan(scanNamed(scan));
        d()->hostsArrayController()->setSelectedObjects(
            hostSelected ? QList<ManagedObject *> { host() } : QList<ManagedObject *>());
        showInspectorTab(tab);
        HX_TRY_VERIFY2(cutLabels(window()).isEmpty(), qPrintable(cutLabels(window()).join(QStringLiteral("; "))), 5000);
        screenshots(QStringLiteral("minimum-size-%1-tab-%2")
                .arg(scan == QLatin1String("Empty") ? QStringLiteral("empty-scan")
                        : hostSelected             ? QStringLiteral("one-host")
                                                   : QStringLiteral("no-host"))
                .arg(tab));
    }

    // The host detail strip at the minimum size, for a host with a long name: every row shown
    // reads its label and its value in full, whatever rows are shown; the name gives way.
    void hostDetailStripAtTheMinimumSize_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addRow("default rows") << QStringList();
        QTest::addRow("every row") << QStringList { QStringLiteral("HostDetailViewIP"),
            QStringLiteral("HostDetailViewMAC"), QStringLiteral("HostDetailViewResponseTime") };
    }
    void hostDetailStripAtTheMinimumSize()
    {
        QFETCH(QStringList, rows);
        UserDefaults *defaults = h.delegate->defaults();
        for (const QString &row : rows)
            defaults->setBool(true, row);
        Device *printer = host();
        const QString name = printer->name();
        auto restore = qScopeGuard([&] {
            printer->setName(name);
            for (const QString &row : rows)
                defaults->setBool(false, row);
        });
        printer->setName(QStringLiteral("printer-by-the-stairs-on-the-second-floor.office.example"));
        printer->addPing(3.0); // a last activity
        window()->resize(window()->minimumSize());
        HX_TRY_COMPARE(window()->size(), QSize(760, 420), 5000);
        d()->scansTreeController()->selectScan(scanNamed(QStringLiteral("Office")));
        d()->hostsArrayController()->setSelectedObjects({ printer });
        showInspectorTab(0);
        auto *strip = HXViewControllerManager::sharedInstance()->slotAs<QWidget>(
            HXViewControllerManager::HostDetailViewController);
        QVERIFY(strip);
        HX_TRY_VERIFY(strip->isVisible(), 5000);
        const auto cut = [strip] {
            QStringList cut;
            for (QLabel *label : strip->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->objectName() == QLatin1String("hostNameTextField"))
                    continue;
                if (auto *value = qobject_cast<HXElidedLabel *>(label); value && value->shownText() != value->text())
                    cut << QStringLiteral("“%1” shown as “%2”").arg(value->text(), value->shownText());
                else if (!value && label->textFormat() != Qt::RichText
                    && label->contentsRect().width() < label->sizeHint().width())
                    cut << QStringLiteral("“%1” in %2 of %3 px")
                               .arg(label->text())
                               .arg(label->width())
                               .arg(label->sizeHint().width());
                else if (!strip->rect().contains(QRect(label->mapTo(strip, QPoint(0, 0)), label->size())))
                    cut << QStringLiteral("“%1” outside the strip").arg(label->text());
            }
            return cut;
        };
        screenshots(QStringLiteral("host-strip-minimum-%1").arg(rows.isEmpty() ? "default" : "every-row"));
        HX_TRY_VERIFY2(cut().isEmpty(), qPrintable(cut().join(QStringLiteral("; "))), 5000);
        const auto *hostName = strip->findChild<HXElidedLabel *>(QStringLiteral("hostNameTextField"));
        QVERIFY(hostName);
        // Elided, but still the start of a name.
        QVERIFY2(hostName->shownText().size() >= 6, qPrintable(hostName->shownText()));
    }

    // Each help button of the inspector opens its popover inside the window at its default
    // size, below the button.
    void helpPopoversStayInTheWindow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addRow("tools: IP or domain") << 1 << 0 << QStringLiteral("ipOrDomainHelpButton");
        QTest::addRow("properties: status") << 0 << 0 << QStringLiteral("statusHelpButton");
        QTest::addRow("properties: scan type") << 0 << 1 << QStringLiteral("scanTypeHelpButton");
        QTest::addRow("settings: host") << 2 << 0 << QStringLiteral("hostSettingsHelpButton");
    }
    void helpPopoversStayInTheWindow()
    {
        QFETCH(int, tab);
        QFETCH(int, page);
        QFETCH(QString, button);
        window()->resize(1200, 700);
        HX_TRY_COMPARE(window()->width(), 1200, 5000);
        d()->scansTreeController()->selectScan(scanNamed(QStringLiteral("Office")));
        d()->hostsArrayController()->setSelectedObjects({ host() });
        h.delegate->defaults()->setInteger(page, QStringLiteral("SelectedInfosSettingsTab"));
        showInspectorTab(tab);
        auto *help = inspector()->childViewController(tab)->findChild<QToolButton *>(button);
        QVERIFY2(help, qPrintable(button));
        HX_TRY_VERIFY(help->isVisible(), 5000);
        QTest::mouseClick(help, Qt::LeftButton);
        HXHelpViewController *popover = nullptr;
        HX_TRY_VERIFY((popover = qobject_cast<HXHelpViewController *>(QApplication::activePopupWidget())), 5000);
        HX_TRY_VERIFY(popover->isVisible(), 5000);
        const QRect frame = window()->geometry();
        const QRect shown = popover->geometry();
        QVERIFY2(shown.left() >= frame.left() && shown.right() <= frame.right(),
            qPrintable(QStringLiteral("popover %1..%2, window %3..%4")
                    .arg(shown.left())
                    .arg(shown.right())
                    .arg(frame.left())
                    .arg(frame.right())));
        QVERIFY(popover->screen()->availableGeometry().contains(shown));
        const QRect anchor(help->mapToGlobal(QPoint(0, 0)), help->size());
        QVERIFY(shown.top() > anchor.bottom());
        QVERIFY(shown.left() <= anchor.center().x() && shown.right() >= anchor.center().x());
        if (button == QLatin1String("ipOrDomainHelpButton"))
            screenshots(QStringLiteral("tools-help-popover"));
        popover->close();
        HX_TRY_VERIFY(!QApplication::activePopupWidget(), 5000);
    }

    // The host log at the default and the minimum size: the date column as wide as a date (the
    // time alone for a line of today), the message column the rest, nothing beyond the table's
    // width, and every message in full on as many lines as it takes.
    // The scan log's date and host columns leave its messages room, lines of other days too.
    void scanLogColumns_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("widens"); // whether the splitter can give the inspector the room
        QTest::addRow("default") << QSize(1200, 700) << true;
        QTest::addRow("minimum") << QSize(760, 420) << false;
    }
    void scanLogColumns()
    {
        QFETCH(QSize, size);
        QFETCH(bool, widens);
        window()->resize(size);
        HX_TRY_COMPARE(window()->size(), size, 5000);
        d()->scansTreeController()->selectScan(scanNamed(QStringLiteral("Office")));
        h.delegate->defaults()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        showInspectorTab(0);
        QCheckBox *showLog = nullptr;
        for (QCheckBox *box : inspector()->findChildren<QCheckBox *>())
            if (box->text() == QStringLiteral("Show Scan Log"))
                showLog = box;
        QVERIFY(showLog);
        HX_TRY_VERIFY(showLog->isVisible(), 5000);
        if (!showLog->isChecked())
            showLog->click();
        auto *log = inspector()->findChild<HXLogTableView *>(QStringLiteral("scanLogsTableView"));
        QVERIFY(log);
        HX_TRY_VERIFY(log->isVisible(), 5000);
        HX_TRY_VERIFY(log->model()->rowCount() >= 3, 5000);
        QVERIFY2(qobject_cast<HXLogTableModel *>(log->model())->showsOtherDays(), "a line of another day is shown");
        QHeaderView *header = log->horizontalHeader();
        const auto *view = qobject_cast<HXLogTableView *>(log);
        QVERIFY(view);
        const QFontMetrics metrics = log->fontMetrics();
        // Each row shows its host's address, in its own column or below the date, and its
        // message in full.
        const auto checkRows = [&]() -> QString {
            for (int row = 0; row < log->model()->rowCount(); ++row) {
                log->scrollTo(log->model()->index(row, 2));
                const QString address = qobject_cast<HXLogTableModel *>(log->model())->logAt(row)->host()->ip();
                const int hostColumn = LogTableViewProbe::showsHostBelowDate(view) ? 0 : 1;
                const QString shown = view->shownText(log->model()->index(row, hostColumn));
                if (!shown.endsWith(address) || metrics.horizontalAdvance(address) > header->sectionSize(hostColumn) - 4)
                    return QStringLiteral("row %1 shows “%2” for %3").arg(row).arg(shown, address);
                const QString text = view->shownText(log->model()->index(row, 2));
                const int width = view->textRect(QRect(0, 0, header->sectionSize(2), 1)).width();
                const QStringList lines = HXLogTableView::wrappedLines(text, log->font(), width);
                for (const QString &line : lines)
                    if (metrics.horizontalAdvance(line.trimmed()) > width)
                        return QStringLiteral("“%1” cut in %2 px").arg(line).arg(width);
                if (int(lines.size()) * metrics.height() > log->lineHeight(row))
                    return QStringLiteral("“%1” in a row of %2 px").arg(text).arg(log->lineHeight(row));
            }
            return QString();
        };
        // An inspector of its usual width: the host below the date, the message the rest.
        HX_TRY_VERIFY(LogTableViewProbe::showsHostBelowDate(view), 5000);
        QVERIFY(log->isColumnHidden(1));
        HX_TRY_COMPARE(header->sectionSize(0) + header->sectionSize(2), log->viewport()->width(), 5000);
        QVERIFY2(header->sectionSize(2) >= 16 * metrics.averageCharWidth(),
            qPrintable(QStringLiteral("message column %1 px of %2").arg(header->sectionSize(2)).arg(log->viewport()->width())));
        HX_TRY_VERIFY2(checkRows().isEmpty(), qPrintable(checkRows()), 5000);
        screenshots(QStringLiteral("scan-log-%1").arg(size.width()));
        if (!widens)
            return;

        // A wider inspector, its splitter dragged: the host in a column of its own, as wide as
        // the addresses shown.
        QSplitter *splitter = nullptr;
        for (QWidget *w = inspector()->parentWidget(); w && !splitter; w = w->parentWidget())
            splitter = qobject_cast<QSplitter *>(w);
        QVERIFY(splitter);
        int index = 0;
        while (index < splitter->count() && !splitter->widget(index)->isAncestorOf(log))
            ++index;
        QVERIFY(index > 0 && index < splitter->count());
        QSplitterHandle *handle = splitter->handle(index);
        const QPoint from = handle->rect().center();
        const QPoint to = from - QPoint(260, 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QMouseEvent drag(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &drag);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        HX_TRY_VERIFY(!LogTableViewProbe::showsHostBelowDate(view), 5000);
        QVERIFY(!log->isColumnHidden(1));
        HX_TRY_COMPARE(
            header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), log->viewport()->width(), 5000);
        QVERIFY2(header->sectionSize(1) < metrics.horizontalAdvance(QStringLiteral("255.255.255.255")),
            qPrintable(QStringLiteral("host column %1 px").arg(header->sectionSize(1))));
        QVERIFY(header->sectionSize(2) >= 24 * metrics.averageCharWidth());
        HX_TRY_VERIFY2(checkRows().isEmpty(), qPrintable(checkRows()), 5000);
        screenshots(QStringLiteral("scan-log-wide-%1").arg(size.width()));
        // And back.
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        QMouseEvent back(QEvent::MouseMove, handle->rect().center() + QPoint(260, 0),
            handle->mapToGlobal(handle->rect().center() + QPoint(260, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &back);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center() + QPoint(260, 0));
        HX_TRY_VERIFY(LogTableViewProbe::showsHostBelowDate(view), 5000);
        HX_TRY_VERIFY2(checkRows().isEmpty(), qPrintable(checkRows()), 5000);
    }

    void hostLogColumns_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addRow("default") << QSize(1200, 700);
        QTest::addRow("minimum") << QSize(760, 420);
    }
    void hostLogColumns()
    {
        QFETCH(QSize, size);
        window()->resize(size);
        HX_TRY_COMPARE(window()->size(), size, 5000);
        d()->scansTreeController()->selectScan(scanNamed(QStringLiteral("Office")));
        d()->hostsArrayController()->setSelectedObjects({ host() });
        h.delegate->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        showInspectorTab(0);
        auto *log = inspector()->findChild<HXLogTableView *>(QStringLiteral("hostLogTableView"));
        QVERIFY(log);
        HX_TRY_VERIFY(log->isVisible(), 5000);
        HX_TRY_VERIFY(log->model()->rowCount() >= 3, 5000); // with the ones the application writes
        QHeaderView *header = log->horizontalHeader();
        QCOMPARE(log->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date"));
        // The date column as wide as its widest line, the cell's margins aside.
        int widestDate = 0;
        for (int row = 0; row < log->model()->rowCount(); ++row)
            for (const QString &line : log->model()->index(row, 0).data().toString().split(QLatin1Char('\n')))
                widestDate = std::max(widestDate, log->fontMetrics().horizontalAdvance(line));
        HX_TRY_VERIFY2(header->sectionSize(0) >= widestDate && header->sectionSize(0) <= widestDate + 24,
            qPrintable(
                QStringLiteral("date column %1 px for dates of %2 px").arg(header->sectionSize(0)).arg(widestDate)),
            5000);
        HX_TRY_COMPARE(header->sectionSize(0) + header->sectionSize(1), log->viewport()->width(), 5000);
        // Every message wraps within its column: each row, once on screen, is as high as its lines.
        const auto cutMessage = [log, header](int row) -> QString {
            const QString text = log->model()->index(row, 1).data().toString();
            const QRect lines = log->fontMetrics().boundingRect(
                QRect(0, 0, header->sectionSize(1) - 8, 10000), Qt::TextWordWrap, text);
            if (lines.width() > header->sectionSize(1) || lines.height() > log->lineHeight(row))
                return QStringLiteral("%1: %2x%3 in %4x%5")
                    .arg(text)
                    .arg(lines.width())
                    .arg(lines.height())
                    .arg(header->sectionSize(1))
                    .arg(log->lineHeight(row));
            return QString();
        };
        for (int row = 0; row < log->model()->rowCount(); ++row) {
            log->scrollTo(log->model()->index(row, 1));
            HX_TRY_VERIFY2(cutMessage(row).isEmpty(), qPrintable(cutMessage(row)), 5000);
        }
        log->scrollToTop();
        const QDate today = h.clock.now().toLocalTime().date();
        int todays = 0;
        for (int row = 0; row < log->model()->rowCount(); ++row) {
            Log *line = qobject_cast<HXLogTableModel *>(log->model())->logAt(row);
            const QModelIndex date = log->model()->index(row, 0);
            const QDateTime when = line->date().toLocalTime();
            if (when.date() == today) {
                ++todays;
                QCOMPARE(date.data().toString(), QLocale().toString(when.time(), QLocale::ShortFormat));
            } else {
                QCOMPARE(date.data().toString(),
                    QLocale().toString(when.date(), QLocale::ShortFormat) + QLatin1Char('\n')
                        + QLocale().toString(when.time(), QLocale::ShortFormat));
            }
            QCOMPARE(date.data(Qt::ToolTipRole).toString(), QLocale().toString(when, QLocale::ShortFormat));
            const QModelIndex message = log->model()->index(row, 1);
            QCOMPARE(message.data(Qt::ToolTipRole).toString().simplified(), message.data().toString().simplified());
        }
        QVERIFY(todays >= 1); // the lines the application wrote
        screenshots(QStringLiteral("host-log-%1").arg(size.width()));
        // Also once the palettes have come and gone.
        HX_TRY_COMPARE(header->sectionSize(0) + header->sectionSize(1), log->viewport()->width(), 5000);
        QVERIFY(!log->horizontalScrollBar()->isVisible());
    }
};

QTEST_MAIN(tst_PanesAtWindowSizes)
#include "tst_PanesAtWindowSizes.moc"
