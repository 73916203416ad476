/*
 * Builds the per-mode socket name and both ends of the link between a running window and a second
 * start of the program. InstanceServer listens under that name and turns each line a client sends
 * into its show or close callback. CheckPrevInstance connects as the client, asks the operator,
 * writes one line and, after a close, polls until the old window stops answering. An empty path
 * turns both ends off: the server never listens and the check lets the start go on.
 */
#include "ui/InstanceLink.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <thread>

#include "log/KaLog.h"
#include "log/StrFormat.h"

namespace bw::ui {
namespace {

// How long a connect waits for the first window to accept; a longer silence is taken as no window
// at all.
constexpr int kConnectMs = 500;
constexpr int kWriteMs = 1000;

// True when a server under `path` accepts within `limitMs`; the socket is closed when it leaves
// scope, so each poll opens a fresh connection.
bool Answers(const QString& path, int limitMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(limitMs);
}

}  // namespace

std::string InstanceSocketPath(const std::string& tempFolder, int mode) {
    if (tempFolder.empty())
        return {};
    // The folder is joined with no separator added: folder "/tmp/x/" and mode 2 give
    // "/tmp/x/window-mode-2".
    return StrFormat("%swindow-mode-%d", tempFolder.c_str(), mode);
}

InstanceServer::InstanceServer(const std::string& path, std::function<void()> show,
                               std::function<void()> close)
    : server_(std::make_unique<QLocalServer>()) {
    if (path.empty())
        return;
    const QString name = QString::fromStdString(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a window that crashed would refuse the name.
    QLocalServer::removeServer(name);
    // When listening fails the error is logged and the server stays idle, so listening() reports
    // false.
    if (!server_->listen(name)) {
        GetLogger()->Log("%s: cannot listen on %s: %s", kLogError, "InstanceServer::InstanceServer",
                         path.c_str(), server_->errorString().toStdString().c_str());
        return;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, show, close] {
        // Several clients may be pending at one signal, so all are taken; each socket deletes
        // itself once its peer disconnects.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, show, close] {
                // Only complete lines are acted on: a partial line waits for the next readyRead,
                // and any line other than show or close is dropped.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    if (line == "show")
                        show();
                    else if (line == "close")
                        close();
                }
            });
        }
    });
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listening() const {
    return server_->isListening();
}

int CheckPrevInstance(const std::string& exeName, const std::string& socketPath, I_Prompt& prompt) {
    static const char* const kFn = "CheckPrevInstance";
    if (socketPath.empty())
        return 1;
    const QString path = QString::fromStdString(socketPath);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMs))
        return 1;  // no window answers: a console run, or a window that is gone
    const bool close = prompt.AskYesNo(
        StrFormat("Previous instance of %s is found.\nClose the previous instance ?\n\n'Yes' to "
                  "close the previous instance.\n'No' to activate and keep using the previous "
                  "instance.",
                  exeName.c_str()),
        false);
    auto log = GetLogger();
    if (!close) {
        socket.write("show\n");
        socket.waitForBytesWritten(kWriteMs);
        socket.disconnectFromServer();
        return 0;
    }
    socket.write("close\n");
    socket.waitForBytesWritten(kWriteMs);
    socket.disconnectFromServer();
    log->Log("%s:SendMessage [WM_CLOSE] to handle", kLogTrace, kFn);
    // Up to ten polls, each a connect of at most 100 ms and a 100 ms pause, so about two seconds
    // at most; the first failed connect counts as the old window having gone.
    for (int i = 0; i < 10; ++i) {
        if (!Answers(path, 100)) {
            log->Log("%s:Wait the Handle close:%s", kLogTrace, kFn, exeName.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Even when the old window still answers, 1 is returned and this instance goes on starting.
    log->Log("%s:Wait the Handle close timeout.", kLogError, kFn);
    return 1;
}

}  // namespace bw::ui
