/*
 * Lets only one copy of the program run per user through a named local socket. A new start first
 * calls hand_over_to_running_instance, which sends "activate" to a listening copy. If no copy
 * answers, the new start calls listen to take the name, and each incoming "activate" emits
 * activation_requested.
 */
#include "ui/single_instance.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>

namespace zentrova::ui {
namespace {

// One second bounds both the connect and the write.
constexpr int kTimeoutMs = 1000;
const QByteArray kActivate = "activate\n";

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

QString SingleInstance::default_name() {
    // The user id in the name gives each user on the machine a separate socket.
    return QStringLiteral("Zentrova-%1").arg(::getuid());
}

bool SingleInstance::hand_over_to_running_instance() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    // No server within a second counts as no running copy.
    if (!socket.waitForConnected(kTimeoutMs)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // The socket is created so that only the current user can connect to it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by a crashed instance: nobody answered on it, so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one signal can stand for several clients.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Matches the command without its newline as a prefix of what was read.
                if (socket->readAll().startsWith(kActivate.trimmed())) emit activation_requested();
            });
            // Each accepted socket deletes itself once its client disconnects.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace zentrova::ui
