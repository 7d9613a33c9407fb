#pragma once

#include <QListWidget>

namespace zentrova::ui {

// The log pane: one line per row on a green ground, the newest row kept in view.
class LogPane : public QListWidget {
    Q_OBJECT

  public:
    explicit LogPane(QWidget* parent = nullptr);

    // Appends one line; line breaks are removed and an empty text becomes " ".
    void append_line(const QString& text);
    QStringList lines() const;
};

}  // namespace zentrova::ui
