#pragma once

#include "config/ConfigDefaults.h"

#include <QByteArray>

namespace kelvora::test {

// A configuration document written in a test as JSON text.
inline ConfigDoc J(const QByteArray& text) {
    return ConfigDoc::parse(text.begin(), text.end());
}

}  // namespace kelvora::test
