#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class QLabel;
class QVBoxLayout;

// One paragraph of help: "headerImageName" (an image key, shown as a 16 × 16 icon before the
// title), "header" (the bold title) and "paragraph" (the body). An absent key and an empty
// text both leave that element out. Presenters localize titles and bodies, not image keys.
using HelpTextEntry = QMap<QString, QString>;

// The help popover: a Qt::Popup that shows a column of optional icon-and-title rows, each
// followed by its paragraph, in list order. The column is rebuilt from textArray every time
// the popover is shown, so nothing of an earlier showing remains. It closes on a click
// outside or Escape.
//
// Presenters make one per showing (with Qt::WA_DeleteOnClose), set textArray, then call
// popup() next to the help button.
class HXHelpViewController : public QFrame
{
    Q_OBJECT

public:
    explicit HXHelpViewController(QWidget *parent = nullptr);

    // nullopt until a presenter sets it.
    const std::optional<QList<HelpTextEntry>> &textArray() const { return m_textArray; }
    void setTextArray(const QList<HelpTextEntry> &entries) { m_textArray = entries; }

    // The column that holds the rows and paragraphs.
    QWidget *helpStackView() const { return m_helpStackView; }

    // The width of the paragraphs.
    static constexpr int paragraphWidth = 320;

    // Shows the popover below `anchor` (above it when the screen has no room below), kept
    // within the anchor's window across and on the anchor's screen.
    void popup(QWidget *anchor);

    // Builds the column from textArray; run by every showing.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;
    // The headers' colour follows a palette changed while the popover exists (light to dark).
    void changeEvent(QEvent *event) override;

private:
    // A header in the secondary text colour of the popover's palette.
    void colourHeader(QLabel *title) const;

    std::optional<QList<HelpTextEntry>> m_textArray;
    QWidget *m_helpStackView = nullptr;
    QVBoxLayout *m_column = nullptr;
};
