/*
 * Builds, reads and defers the widgets of the entity-list rows. A row's drop-down is filled by
 * makeTypeCombo and recorded at once by snapshotOf. When the entity is built back, putTypeAndLabel
 * asks isUnchanged, reads the drop-down through readTypeCombo and lets keepOrSet choose between
 * the stored and the edited value. DeferredGridRows measures the first row it makes and holds that
 * height for every waiting row. A waiting row is released and made once meets finds it in the
 * visible band.
 */
#include "EntityRowWidgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <limits>

QToolButton *makeIconButton(const QString &iconPath, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

QToolButton *makeListHeader(QGridLayout *grid, const QString &title, int addColumn, QWidget *owner)
{
    // Zero margins keep the list flush with the other editors.
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(title, owner), 0, 0);
    QToolButton *add = makeIconButton(QStringLiteral(":res/add.png"), owner);
    grid->addWidget(add, 0, addColumn);
    return add;
}

QComboBox *makeTypeCombo(const QMap<int, QString> &labels, int type, const QString &label,
                         int width, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    // A stored custom label of any length shows whole.
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        combo->addItem(it.value(), it.key());
    // With labels {1: Home, 2: Work}, type 2 and no label, Work is selected. With the label "Pet",
    // code 0 is looked up instead; if no item has code 0, the first item is chosen and its text is
    // then overwritten with "Pet".
    const int shownType = label.isEmpty() ? type : 0;
    const int index = combo->findData(shownType);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    if (!label.isEmpty())
        combo->setEditText(label);
    // The width is fixed and the height follows the style's size hint, so every drop-down in a
    // column lines up.
    combo->setFixedSize(width, combo->sizeHint().height());
    return combo;
}

void readTypeCombo(const QComboBox *combo, int *code, QString *label)
{
    // The comparison is exact and case-sensitive after trimming. " Work " gives code 2 and an
    // empty label, while "work" gives code 0 and the label "work". If two items share a text, the
    // first one wins.
    const QString text = combo->currentText().trimmed();
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            *code = combo->itemData(i).toInt();
            label->clear();
            return;
        }
    }
    *code = 0;
    *label = text;
}

ComboSnapshot snapshotOf(const QComboBox *combo)
{
    return ComboSnapshot{combo->currentIndex(), combo->currentText()};
}

bool isUnchanged(const QComboBox *combo, const ComboSnapshot &snapshot)
{
    // Both index and text are compared, because typing into the editable field changes the text
    // but leaves the index as it was.
    return combo->currentIndex() == snapshot.index && combo->currentText() == snapshot.text;
}

void discardRowWidgets(QGridLayout *grid, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *widget : widgets) {
        grid->removeWidget(widget);
        // Hiding the widget removes it from the screen now; deleteLater frees it only when control
        // is back in the event loop.
        widget->hide();
        widget->deleteLater();
    }
}

int nextFreeGridRow(const QGridLayout *grid)
{
    // rowCount() never shrinks when widgets leave the grid, so freed rows are not reused.
    return grid->rowCount();
}

DeferredGridRows::DeferredGridRows(QGridLayout *grid, int span) : grid(grid), span(span) {}

void DeferredGridRows::place(int gridRow, std::initializer_list<QWidget *> columns)
{
    // Columns are filled from 0 in the order given, so callers list the widgets left to right.
    int column = 0;
    for (QWidget *widget : columns)
        grid->addWidget(widget, gridRow, column++);
    made(gridRow);
}

void DeferredGridRows::made(int firstGridRow)
{
    // Widgets put into a shown editor would show only after the event loop ran, and until then
    // take no room, which would pull the rows below into view.
    const bool shown = grid->parentWidget()->isVisible();
    // Only the first row that is made gets measured; later rows reuse these heights, and waiting
    // rows are held at them.
    const bool measure = heights.isEmpty();
    // A negative spacing is counted as 0. Each stored height includes the spacing.
    const int spacing = qMax(0, grid->verticalSpacing());
    for (int r = firstGridRow; r < firstGridRow + span; ++r) {
        int height = 0;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QLayoutItem *item = grid->itemAtPosition(r, c);
            QWidget *widget = item ? item->widget() : nullptr;
            if (!widget)
                continue;
            if (shown)
                widget->show();
            if (measure) {
                // Polished first, so that the style sheet counts; the item bounds the hint by
                // the widget's own limits, as the layout does.
                widget->ensurePolished();
                height = qMax(height, item->sizeHint().height());
            }
        }
        if (measure)
            heights.append(height + spacing);
    }
}

bool DeferredGridRows::defer(int firstGridRow, int rowsBefore)
{
    // With 40 loaded rows, rows 0 to 31 are made at once and rows 32 to 39 wait. No row waits
    // until one row has been measured, because otherwise there would be no height to hold it at.
    if (rowsBefore < madeAtOnce || heights.isEmpty())
        return false;
    for (int i = 0; i < span; ++i)
        grid->setRowMinimumHeight(firstGridRow + i, heights.at(i));
    return true;
}

bool DeferredGridRows::meets(int firstGridRow, int top, int bottom) const
{
    // cellRect gives an invalid rectangle until the grid has been laid out, so no row is due
    // before the first layout.
    const QRect first = grid->cellRect(firstGridRow, 0);
    const QRect last = grid->cellRect(firstGridRow + span - 1, 0);
    // The row and the band overlap. For a band from 100 to 300, a row from 280 to 310 meets it and
    // a row from 301 to 330 does not.
    return first.isValid() && last.isValid() && last.bottom() >= top && first.top() <= bottom;
}

void DeferredGridRows::release(int firstGridRow)
{
    // A minimum height of 0 lets the widgets that are about to be made decide the row's height.
    for (int i = 0; i < span; ++i)
        grid->setRowMinimumHeight(firstGridRow + i, 0);
}

void keepOrSet(pim::Entity &built, const pim::Entity &loaded, const QString &key, bool unchanged,
               const QVariant &edited)
{
    // The loaded value is kept only when the field is unchanged and the key was stored. An
    // untouched field whose key was absent gets the edited value.
    if (unchanged && loaded.values.contains(key))
        built.values.insert(key, loaded.values.value(key));
    else
        built.values.insert(key, edited);
}

QVariant storedValue(const pim::Entity &entity, const QString &key)
{
    return entity.values.contains(key) ? entity.values.value(key) : QVariant();
}

void keepStored(pim::Entity &built, const QString &key, const QVariant &stored)
{
    if (stored.isValid())
        built.values.insert(key, stored);
}

void keepOrSet(pim::Entity &built, const QString &key, const QVariant &stored, bool unchanged,
               const QVariant &edited)
{
    // An invalid stored value means the key was not stored, so the edited value is written even
    // when the field is unchanged.
    built.values.insert(key, unchanged && stored.isValid() ? stored : edited);
}

void putTypeAndLabel(pim::Entity &built, const QString &typeKey, const QString &labelKey,
                     const QComboBox *combo, const ComboSnapshot &shown, const QVariant &storedType,
                     const QVariant &storedLabel)
{
    // Compared against the snapshot before reading; readTypeCombo does not change the combo.
    const bool unchanged = isUnchanged(combo, shown);
    int code = 0;
    QString label;
    readTypeCombo(combo, &code, &label);
    keepOrSet(built, typeKey, storedType, unchanged, code);
    keepOrSet(built, labelKey, storedLabel, unchanged, label);
}

QLineEdit *makeValueEdit(const QString &placeholder, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setPlaceholderText(placeholder);
    edit->setText(text);
    return edit;
}
