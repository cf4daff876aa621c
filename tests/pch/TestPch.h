// Precompiled for every test: the headers that nearly all of them parse, which otherwise make up
// most of a sanitizer build's time. Tests still include what they use.
#pragma once

#include <QtTest>

#include <nlohmann/json.hpp>

#include "JsonTestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#endif
