// Precompiled for the application's core library: the headers most of its files parse, which
// otherwise make up most of a sanitizer build's time. Files still include what they use.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
