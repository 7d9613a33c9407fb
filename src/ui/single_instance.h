#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zentrova::ui {

// One running instance per user: the first start listens on a local socket named after
// the product; a later start tells it to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(QString name = default_name(), QObject* parent = nullptr);

    // True when another instance answered (and was asked to come to the front).
    bool hand_over_to_running_instance();
    // Starts listening; false when the name cannot be taken.
    bool listen();
    static QString default_name();

  signals:
    void activation_requested();

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zentrova::ui
