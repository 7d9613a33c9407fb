#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>

namespace zentrova::ui {

// A push button drawn by itself: flat until hovered, an icon left of its caption (the
// active icon while hovered or pressed), a latched state that keeps it drawn pressed, and
// an embossed look when disabled.
class IconButton : public QPushButton {
    Q_OBJECT

  public:
    enum class IconAlign { Left = 0, Above = 1, Right = 2 };

    explicit IconButton(const QString& caption = {}, QWidget* parent = nullptr);

    // Icons by resource number; the normal icon defaults to the active one.
    void set_icons(int active_id, int normal_id = 0);
    void set_icons(const QIcon& active, const QIcon& normal = {});
    void set_active_background(const QColor& colour, bool repaint = true);
    void set_tooltip(const QString& text, bool activate = true);
    void latch();
    void unlatch();

    bool latched() const { return latched_; }
    bool hovered() const { return hovered_; }
    void set_flat_look(bool flat) {
        flat_ = flat;
        update();
    }
    void set_show_text(bool show) {
        show_text_ = show;
        update();
    }
    void set_icon_align(IconAlign align) {
        icon_align_ = align;
        update();
    }
    void set_icon_size(const QSize& size) {
        icon_size_ = size;
        update();
    }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void set_hovered(bool hovered);
    void draw_edges(QPainter& painter, bool pressed) const;
    void draw_icon(QPainter& painter, const QRect& area, bool active) const;
    void draw_caption(QPainter& painter, const QRect& area, bool pressed) const;

    QIcon icon_active_;
    QIcon icon_normal_;
    QSize icon_size_{16, 16};
    bool flat_ = true;
    bool border_when_flat_ = true;
    bool show_text_ = true;
    IconAlign icon_align_ = IconAlign::Left;
    bool hovered_ = false;
    bool latched_ = false;
    bool focus_when_flat_ = false;
    QColor bg_normal_;  // invalid: the parent's ground shows through
    QColor fg_normal_;
    QColor bg_active_;
    QColor fg_active_;
};

}  // namespace zentrova::ui
