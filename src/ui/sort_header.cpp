#include "ui/sort_header.h"

#include <QPainter>

namespace zentrova::ui {

SortHeader::SortHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortIndicatorShown(false);  // we draw our own arrow
}

void SortHeader::set_sort_column(int column, bool ascending) {
    sort_column_ = column;
    ascending_ = ascending;
    viewport()->update();
}

void SortHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    QHeaderView::paintSection(painter, rect, logical_index);
    if (logical_index != sort_column_ || rect.width() < 24) return;

    // A small triangle outlined with highlight and shadow lines, as on a button face.
    const int size = 7;
    const int right = rect.right() - 8;
    const int left = right - size + 1;
    const int mid_x = (left + right) / 2;
    const int top = rect.center().y() - size / 2 + 1;
    const int bottom = top + size - 2;
    painter->save();
    // The base leaves the painter clipped to the section's text; the arrow has its own place.
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    if (ascending_) {  // point up
        painter->setPen(highlight);
        painter->drawLine(mid_x, top, right, bottom);
        painter->drawLine(left, bottom, right, bottom);
        painter->setPen(shadow);
        painter->drawLine(mid_x, top, left, bottom);
    } else {  // point down
        painter->setPen(highlight);
        painter->drawLine(mid_x, bottom, right, top);
        painter->setPen(shadow);
        painter->drawLine(left, top, right, top);
        painter->drawLine(mid_x, bottom, left, top);
    }
    painter->restore();
}

}  // namespace zentrova::ui
