/*
 * A widget that paints a frame of the running job's picture. Frames can come from another thread
 * through show_picture; a mutex guards the kept image and its placement, and the repaint is queued
 * onto the widget's thread. paintEvent draws a dark fill, the image at its placement and a
 * one-pixel black border.
 */
#include "ui/preview_area.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>

namespace zentrova::ui {

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent) {
    // The widget does not claim to paint every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PreviewArea::show_picture(const PreviewPicture& picture, const PreviewPlacement& placement) {
    // A frame of 4 by 2 pixels needs at least 4 * 2 * 3 = 24 bytes of RGB; empty sizes or short
    // buffers are dropped silently.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3)
        return;
    // This QImage only wraps the caller's bytes, with rows width * 3 bytes apart.
    QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                 QImage::Format_RGB888);
    {
        QMutexLocker lock(&mutex_);
        picture_ = image.copy();  // the worker reuses its buffer
        placement_ = QRect(placement.x, placement.y, placement.width, placement.height);
    }
    // The queued call runs update() on the widget's own thread instead of the calling one.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void PreviewArea::clear_picture() {
    {
        QMutexLocker lock(&mutex_);
        picture_ = QImage();
    }
    update();
}

bool PreviewArea::has_picture() const {
    QMutexLocker lock(&mutex_);
    return !picture_.isNull();
}

void PreviewArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    {
        QMutexLocker lock(&mutex_);
        if (!picture_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Shifted one pixel right and down, inside the border drawn below.
            painter.drawImage(placement_.translated(1, 1), picture_);
        }
    }
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zentrova::ui
