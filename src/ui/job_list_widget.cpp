/*
 * Builds a report-style list with a sort header, full-row extended selection and a highlight that
 * keeps its active colours without focus. Insert, Enter, Delete, Escape and a bare Tab become
 * signals instead of tree actions. Tab is caught in event() because Qt's focus handling there
 * would take it before keyPressEvent runs.
 */
#include "ui/job_list_widget.h"

#include <QKeyEvent>

namespace zentrova::ui {

JobListWidget::JobListWidget(QWidget* parent) : QTreeWidget(parent), header_(new SortHeader(this)) {
    setHeader(header_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header_->setStretchLastSection(false);
    // Keep the selection colour when the list has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

// Returns an empty list when the row has no top-level item, such as -1 or a past-the-end index;
// otherwise one text per column.
QStringList JobListWidget::row_texts(int row) const {
    QStringList texts;
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) return texts;
    for (int c = 0; c < columnCount(); ++c) texts << item->text(c);
    return texts;
}

bool JobListWidget::event(QEvent* event) {
    // Tab would move the focus by itself; the window sends it to the Add button instead.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only an unmodified Tab is taken. Shift+Tab and other combinations still move focus as
        // usual.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            emit tab_pressed();
            return true;
        }
    }
    return QTreeWidget::event(event);
}

void JobListWidget::keyPressEvent(QKeyEvent* event) {
    // Handled keys return without the base call, so the tree never acts on them; arrows, Home and
    // paging reach the default branch.
    switch (event->key()) {
        case Qt::Key_Insert:
            emit insert_pressed();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit enter_pressed();
            return;
        case Qt::Key_Delete:
            emit delete_pressed();
            return;
        case Qt::Key_Escape:
            emit escape_pressed();
            return;
        default:
            QTreeWidget::keyPressEvent(event);
    }
}

}  // namespace zentrova::ui
