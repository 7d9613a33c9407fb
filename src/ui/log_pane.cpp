/*
 * Shows log lines as list rows with fixed colours in every palette group, takes focus only by
 * click, and keeps the newest row scrolled into view.
 */
#include "ui/log_pane.h"

namespace zentrova::ui {

LogPane::LogPane(QWidget* parent) : QListWidget(parent) {
    QPalette pal = palette();
    const QColor ground(143, 188, 143);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, ground);
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    setPalette(pal);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
}

void LogPane::append_line(const QString& text) {
    QString line = text;
    line.remove('\r');
    line.remove('\n');
    if (line.isEmpty()) line = " ";
    addItem(line);
    scrollToBottom();
    // Paints at once, so the line shows before control returns to the event loop.
    repaint();
}

QStringList LogPane::lines() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << item(i)->text();
    return out;
}

}  // namespace zentrova::ui
