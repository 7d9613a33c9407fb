/*
 * Converts dialog-unit layout numbers into pixels for a given font. The constructor measures the
 * font once, and each conversion scales and rounds by that measurement.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace zentrova::ui {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the 52 letters, rounded, as dialog templates measure it.
    static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // For example, if the 52 letters advance 338 px, then 338/26 is 13 and (13+1)/2 is 7, which
    // rounds the 6.5 px average up. Both bases are held to at least 1.
    base_x_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    base_y_ = metrics.height();
    if (base_x_ < 1) base_x_ = 1;
    if (base_y_ < 1) base_y_ = 1;
}

int DialogUnits::x(int units) const {
    // Rounds to the nearest pixel: with base_x_ 7, x(4) is (28+2)/4, which is 7.
    return (units * base_x_ + 2) / 4;
}

int DialogUnits::y(int units) const {
    return (units * base_y_ + 4) / 8;
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

}  // namespace zentrova::ui
