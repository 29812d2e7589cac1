#pragma once

#include <QAbstractButton>
#include <QPointer>

class UserDefaults;

// One segment of a row of buttons that together select an integer user default. The key
// holds the selected segment counted from 0; the button with index S + 1 is on, every other
// button of the row off (a value outside the row turns them all off). Clicking an off button
// stores its index − 1; the selected button cannot be switched off by clicking it. Every
// button follows the key, whoever writes it.
//
// All buttons of a row share the key and numberOfSegments and have the indexes
// 1 … numberOfSegments; makeRow() builds such a row. The selected segment is drawn in the
// palette's accent colour while its window is active, in a neutral grey otherwise.
class HXSegmentedButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int numberOfSegments READ numberOfSegments WRITE setNumberOfSegments)
    Q_PROPERTY(int index READ index WRITE setIndex)
    Q_PROPERTY(QString defaultSelectionBinding READ defaultSelectionBinding WRITE setDefaultSelectionBinding)

public:
    enum class SegmentedButtonPosition { Left = 0, Middle = 1, Right = 2 };
    Q_ENUM(SegmentedButtonPosition)

    // defaults: UserDefaults::standard() when none.
    explicit HXSegmentedButton(QWidget *parent = nullptr, UserDefaults *defaults = nullptr);
    HXSegmentedButton(const QString &title, int index, int numberOfSegments, const QString &key,
        QWidget *parent = nullptr, UserDefaults *defaults = nullptr);

    // A row of buttons titled `titles` on `key`, side by side without gaps.
    static QWidget *makeRow(const QStringList &titles, const QString &key, QWidget *parent = nullptr,
        UserDefaults *defaults = nullptr);

    int numberOfSegments() const { return m_numberOfSegments; }
    void setNumberOfSegments(int count);
    int index() const { return m_index; }
    void setIndex(int index);
    QString defaultSelectionBinding() const { return m_defaultSelectionBinding; }
    void setDefaultSelectionBinding(const QString &key);

    // This button's place in its row.
    SegmentedButtonPosition position() const;
    // The place of the selected segment (from the stored selection).
    SegmentedButtonPosition selectionPosition() const;
    // The stored selection S (0 when absent).
    qint64 storedSelection() const;

    // The drawing colours for the current state: background, lines, title.
    struct Colors
    {
        QColor background;
        QColor line;
        QColor title;
    };
    Colors colors() const;
    // The vertical edge lines drawn for the current state.
    bool drawsLeadingLine() const;
    bool drawsTrailingLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void nextCheckState() override;
    void changeEvent(QEvent *event) override;

private:
    void updateState();
    void onToggled(bool on);
    void onDefaultChanged(const QString &key);
    static SegmentedButtonPosition positionOf(qint64 place, qint64 count);

    QPointer<UserDefaults> m_defaults;
    int m_numberOfSegments = 2;
    int m_index = 1;
    QString m_defaultSelectionBinding;
    bool m_writing = false;
};
