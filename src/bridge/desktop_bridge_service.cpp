#include "bridge/desktop_bridge_service.h"

#include <QHostInfo>
#include <QRandomGenerator>

#include "bridge/agent_apis.h"

namespace tavrino {

DesktopBridgeService::DesktopBridgeService(DesktopBridgeDeps deps, QObject* parent)
    : QObject(parent), deps_(deps) {}

const std::string& DesktopBridgeService::deviceId() {
    if (deviceId_.empty()) {
        std::string host = QHostInfo::localHostName().toStdString();
        if (host.empty()) host = "pc";
        const quint32 n = QRandomGenerator::global()->bounded(16777215u);
        deviceId_ = "desk-" + host + "-" + QString::number(n, 16).toStdString();
    }
    return deviceId_;
}

void DesktopBridgeService::start() {
    if (running_) return;
    running_ = true;
    heartbeat();
    tick();
    heartbeatTimer_ = std::make_unique<QTimer>();
    heartbeatTimer_->setInterval(kHeartbeatEvery);
    connect(heartbeatTimer_.get(), &QTimer::timeout, this, [this] { heartbeat(); });
    heartbeatTimer_->start();
    tickTimer_ = std::make_unique<QTimer>();
    tickTimer_->setInterval(kTickEvery);
    connect(tickTimer_.get(), &QTimer::timeout, this, [this] { tick(); });
    tickTimer_->start();
}

void DesktopBridgeService::stop() {
    running_ = false;
    heartbeatTimer_.reset();
    tickTimer_.reset();
}

QCoro::Task<void> DesktopBridgeService::heartbeat() {
    if (!running_) co_return;
    try {
        std::string version = appVersion;
        std::string device = deviceId();
        co_await deps_.relayApi.desktopHeartbeat(std::move(version), std::move(device));
    } catch (...) {
        // The next heartbeat comes on its period.
    }
}

QCoro::Task<void> DesktopBridgeService::tick() {
    if (!running_) co_return;
    co_return;
}

}  // namespace tavrino
