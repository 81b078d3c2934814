// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>

namespace talu::platform::components {

// Where an output announces a device failure that no caller could be told
// about: one raised on the generator's clock thread or the output's
// completion thread, or a stream the sound server could not set up after
// the switching on had returned. Emitted from any of those threads; connect
// it on the UI thread with Qt::QueuedConnection.
class DeviceFailures : public QObject {
    Q_OBJECT

signals:
    // `keying` is the output's keying() that the failure belongs to;
    // `message` reads as the EALAudioError would ("Can't open audio device.
    // - 6 - 6").
    void failed(quint64 keying, const QString& message);
};

}  // namespace talu::platform::components
