#pragma once

#include <QtTest>

#include <nlohmann/json.hpp>

// How QCOMPARE prints JSON values: their text. Found by argument-dependent lookup, so Qt Test's
// generic printer is never tried on them; on Windows that printer's QDebug overloads include one
// for the incomplete MSG, which JSON's implicit conversions would try and fail to compile.
namespace nlohmann {

inline char* toString(const json& value) {
    return qstrdup(value.dump().c_str());
}

inline char* toString(const ordered_json& value) {
    return qstrdup(value.dump().c_str());
}

}  // namespace nlohmann
