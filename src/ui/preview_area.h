#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QWidget>

#include "video/preview_placement.h"

namespace zentrova::ui {

// The preview area: a black frame in which the source picture of the running job is drawn
// at the placement the video engine computed. Pictures arrive on the video worker's thread;
// the newest is kept and painted on the UI thread.
class PreviewArea : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewArea(QWidget* parent = nullptr);

    // Thread-safe: keeps a copy and schedules a repaint.
    void show_picture(const PreviewPicture& picture, const PreviewPlacement& placement);
    void clear_picture();
    bool has_picture() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    mutable QMutex mutex_;
    QImage picture_;
    QRect placement_;
};

}  // namespace zentrova::ui
