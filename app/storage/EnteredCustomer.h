#pragma once

#include "storage/CustomValues.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kelvora {

// Standard field key → text of a customer as entered (form, inline editor, import). A missing
// key reads as "".
using StandardValues = QMap<QString, QString>;

// The 17 standard keys in the order the form collects them.
const QStringList& customer_standard_keys();

// What the customer form and the inline editor hand over once their checks have passed: every
// standard key, plus the custom values to upsert.
struct EnteredCustomer {
    StandardValues standard;
    CustomValues custom_values;

    QString value(const QString& key) const { return standard.value(key); }
};

// A stored or typed check-box value that counts as ticked: "1", "true", "yes", "on", "はい" in any
// letter case.
bool checkbox_text_checked(const QString& value);

}  // namespace kelvora
