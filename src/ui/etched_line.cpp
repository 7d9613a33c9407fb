/*
 * Paints a two-pixel etched divider, a Mid line beside a Light line, in whichever direction the
 * control is longer.
 */
#include "ui/etched_line.h"

#include <QPainter>

namespace zentrova::ui {

EtchedLine::EtchedLine(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EtchedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor shadow = palette().color(QPalette::Mid);
    const QColor highlight = palette().color(QPalette::Light);
    if (width() > height()) {
        // With a height of 4, y is 1: the shadow line goes on row 1 and the highlight on row 2.
        const int y = height() / 2 - 1;
        painter.setPen(shadow);
        painter.drawLine(0, y, width() - 1, y);
        painter.setPen(highlight);
        painter.drawLine(0, y + 1, width() - 1, y + 1);
    } else {
        const int x = width() / 2 - 1;
        painter.setPen(shadow);
        painter.drawLine(x, 0, x, height() - 1);
        painter.setPen(highlight);
        painter.drawLine(x + 1, 0, x + 1, height() - 1);
    }
}

}  // namespace zentrova::ui
