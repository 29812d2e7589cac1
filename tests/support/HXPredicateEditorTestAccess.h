#pragma once

#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

struct HXPredicateEditorTestAccess
{
    // The text a row's control shows.
    static QString viewText(QWidget *view)
    {
        if (auto *combo = qobject_cast<QComboBox *>(view))
            return combo->currentText();
        if (auto *field = qobject_cast<QLineEdit *>(view))
            return QLatin1Char('"') + field->text() + QLatin1Char('"');
        if (auto *label = qobject_cast<QLabel *>(view))
            return label->text();
        if (auto *button = qobject_cast<QToolButton *>(view))
            return button->isChecked() ? button->text() : QString();
        return {};
    }
    // One line per row, indented by depth: the texts of the row's controls.
    static QString rowsDescription(const HXPredicateEditor *c)
    {
        QStringList lines;
        std::function<void(const HXPredicateEditor::Row *)> describe = [&](const HXPredicateEditor::Row *row) {
            QStringList parts;
            if (row->keyPopUp)
                parts << row->keyPopUp->currentText();
            for (QWidget *view : row->rowTemplate->templateViews()) {
                const QString text = viewText(view);
                if (!text.isEmpty())
                    parts << text;
            }
            lines << QString(row->depth() * 2, QLatin1Char(' ')) + parts.join(QLatin1Char(' '));
            for (const auto &child : row->children)
                describe(child.get());
        };
        if (c->m_root)
            describe(c->m_root.get());
        return lines.join(QLatin1Char('\n'));
    }
};
