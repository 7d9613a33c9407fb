/*
 * Paints a push button entirely by itself. It fills the background when hovered or pressed, draws
 * flat or bevelled edges, places the icon by its alignment and gives the caption the rest of the
 * area, then adds a focus frame. The enter, leave, focus-out and enable events keep a hover flag.
 * Latching holds the pressed look regardless of the mouse, and a disabled button draws its icon
 * and caption embossed.
 */
#include "ui/icon_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/icon_resources.h"

namespace zentrova::ui {
namespace {

// sizeHint and paintEvent share these spacings, so the hint matches the drawn layout.
constexpr int kIconMargin = 3;  // icon distance from the left edge
constexpr int kGap = 4;         // between icon and caption

}  // namespace

IconButton::IconButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // Hover attribute and mouse tracking make Qt deliver the enter and leave events that drive the
    // hover look.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The normal ground is the parent's own (a flat button blends into its group box).
    fg_normal_ = palette().color(QPalette::ButtonText);
    bg_active_ = palette().color(QPalette::Button);
    fg_active_ = fg_normal_;
}

void IconButton::set_icons(int active_id, int normal_id) {
    // A normal_id of 0 passes a null icon, so the active icon serves for both looks. Unknown
    // numbers also give null icons.
    set_icons(icon_by_id(active_id), normal_id ? icon_by_id(normal_id) : QIcon());
}

void IconButton::set_icons(const QIcon& active, const QIcon& normal) {
    icon_active_ = active;
    // A null normal icon falls back to the active one, so draw_icon has a picture in either state
    // whenever an active icon is set.
    icon_normal_ = normal.isNull() ? active : normal;
    update();
}

void IconButton::set_active_background(const QColor& colour, bool repaint) {
    bg_active_ = colour;
    if (repaint) update();
}

void IconButton::set_tooltip(const QString& text, bool activate) {
    // With activate false, the tooltip is cleared instead of set.
    setToolTip(activate ? text : QString());
}

void IconButton::latch() {
    latched_ = true;
    // Clears QPushButton's own down state, so after latching only latched_ drives the pressed
    // look.
    setDown(false);
    update();
}

void IconButton::unlatch() {
    latched_ = false;
    setDown(false);
    update();
}

QSize IconButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = kIconMargin * 2 + icon_size_.width();
    // For example, with a 16×16 icon and a 40 px caption, the width is 3·2+16 = 22, plus 4+40+8,
    // which gives 74. With a 15 px font height, the height is max(16, 15)+10 = 26.
    if (show_text_ && !text().isEmpty()) width += kGap + metrics.horizontalAdvance(text()) + 8;
    const int height = std::max(icon_size_.height(), metrics.height()) + 10;
    return {width, height};
}

void IconButton::set_hovered(bool hovered) {
    // Repaints only on a real change of state.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
}

void IconButton::enterEvent(QEnterEvent* event) {
    // Hover only while our application is the active one and no drag from elsewhere runs.
    if (QApplication::mouseButtons() == Qt::NoButton || isDown()) set_hovered(true);
    QPushButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    set_hovered(false);
    QPushButton::leaveEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    set_hovered(false);
    QPushButton::focusOutEvent(event);
}

void IconButton::changeEvent(QEvent* event) {
    // Disabling drops the hover flag, so a re-enabled button is not highlighted until the mouse
    // enters again.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) hovered_ = false;
    QPushButton::changeEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Latched, down and checked all count as pressed. Hovered or pressed counts as active, but the
    // active ground is filled only when enabled. Otherwise bg_normal_ is used if valid, and if
    // not, nothing is filled.
    const bool pressed = latched_ || isDown() || isChecked();
    const bool active = hovered_ || pressed;
    if (active && isEnabled())
        painter.fillRect(rect(), bg_active_);
    else if (bg_normal_.isValid())
        painter.fillRect(rect(), bg_normal_);
    draw_edges(painter, pressed);

    // The 2 px inset leaves room for the edges. A pressed button shifts its content by (1, 1) so
    // it looks pushed in.
    QRect content = rect().adjusted(2, 2, -2, -2);
    if (pressed) content.translate(1, 1);
    const bool has_caption = show_text_ && !text().isEmpty();
    QRect icon_area;
    QRect text_area = content;
    if (!icon_active_.isNull()) {
        if (!has_caption) {
            // With no caption, the icon is centred in the content.
            icon_area = QRect(QPoint(), icon_size_);
            icon_area.moveCenter(content.center());
        } else if (icon_align_ == IconAlign::Above) {
            // The icon is centred horizontally near the top, and the caption takes the area below
            // the icon.
            icon_area = QRect(content.left() + (content.width() - icon_size_.width()) / 2,
                              content.top() + kIconMargin, icon_size_.width(), icon_size_.height());
            text_area.setTop(icon_area.bottom() + 1);
        } else if (icon_align_ == IconAlign::Right) {
            // For example, with content right at 99 and a 16 px icon, the left is 99-3-16+1 = 81,
            // and the caption's right edge is 77.
            icon_area = QRect(content.right() - kIconMargin - icon_size_.width() + 1,
                              content.top() + (content.height() - icon_size_.height()) / 2,
                              icon_size_.width(), icon_size_.height());
            text_area.setRight(icon_area.left() - kGap);
        } else {
            // For example, with content left at 2, the icon spans 5..20 and the caption starts at
            // 24.
            icon_area = QRect(content.left() + kIconMargin,
                              content.top() + (content.height() - icon_size_.height()) / 2,
                              icon_size_.width(), icon_size_.height());
            text_area.setLeft(icon_area.right() + kGap);
        }
        draw_icon(painter, icon_area, active);
    }
    if (has_caption) draw_caption(painter, text_area, active);

    // Flat buttons draw no focus frame unless focus_when_flat_ is set.
    if (hasFocus() && (!flat_ || focus_when_flat_)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void IconButton::draw_edges(QPainter& painter, bool pressed) const {
    const QPalette& pal = palette();
    // Shrinks by one so the right and bottom lines fall inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (flat_) {
        // A flat button draws edges only when borders are on, it is enabled, and it is hovered or
        // pressed.
        if (!border_when_flat_ || !isEnabled()) return;
        if (!hovered_ && !pressed) return;
        // A thin raised edge while hovered, a sunken one while pressed.
        const QColor top_left = pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
        const QColor bottom_right =
            pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
        painter.setPen(top_left);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottom_right);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        return;
    }
    QRect edge = r;
    // Focus or the default role adds a black outer frame, and the bevel moves in by one pixel.
    if (hasFocus() || isDefault()) {
        painter.setPen(Qt::black);
        painter.drawRect(edge);
        edge.adjust(1, 1, -1, -1);
    }
    // Pressed non-flat buttons get a single Dark rectangle instead of the bevel.
    if (pressed) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawRect(edge);
        return;
    }
    // Draws the raised bevel as two rings: Light and Shadow outside, Midlight and Dark inside.
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(pal.color(QPalette::Shadow));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    edge.adjust(1, 1, -1, -1);
    painter.setPen(pal.color(QPalette::Midlight));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
}

void IconButton::draw_icon(QPainter& painter, const QRect& area, bool active) const {
    const QIcon& icon = active ? icon_active_ : icon_normal_;
    if (isEnabled()) {
        icon.paint(&painter, area);
        return;
    }
    // Embossed: the picture's shape in the highlight colour, offset, under its shadow.
    const qreal ratio = devicePixelRatioF();
    // Asks for the pixmap at the screen's pixel ratio so the embossed copy stays sharp.
    QPixmap source = icon.pixmap(icon_size_, ratio);
    if (source.isNull()) return;
    QImage mask = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto tinted = [&](const QColor& colour) {
        QImage out = mask;
        QPainter p(&out);
        // SourceIn keeps the picture's alpha and replaces its colours, so each copy is a flat
        // silhouette.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), colour);
        return out;
    };
    // The Light copy, offset by (1, 1), goes first and the Mid copy on top, the same order
    // draw_caption uses for disabled text.
    painter.drawImage(area.translated(1, 1), tinted(palette().color(QPalette::Light)));
    painter.drawImage(area, tinted(palette().color(QPalette::Mid)));
}

void IconButton::draw_caption(QPainter& painter, const QRect& area, bool active) const {
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawText(area, flags, text());
        return;
    }
    // Enabled captions take fg_active_ while hovered or pressed; both colours start as the
    // palette's ButtonText.
    painter.setPen(active ? fg_active_ : fg_normal_);
    painter.drawText(area, flags, text());
}

}  // namespace zentrova::ui
