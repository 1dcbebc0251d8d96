// Precompiled for every target over the platform layer: the standard library,
// Qt Core and Network, QCoro's tasks and nlohmann json. Only headers from
// outside the project belong here; a project header would rebuild everything
// whenever it changes. Code still includes what it uses (the build without
// precompiled headers, FOLVIA_PCH=OFF, checks that).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
