#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvora {

class Database;

// Field key → value text of one customer; a NULL value reads as "".
using CustomValues = QMap<QString, QString>;

// Every stored custom value of one customer, keys no longer configured included. No id (or 0)
// gives {} without a query.
CustomValues get_custom_values(Database& db, std::optional<qint64> customer_id);

// The values under `keys` of many customers: customer id → values. Customers without any are
// absent. Ids and keys are bound one parameter each; when together they exceed what SQLite
// accepts in one statement, the work is split and the results merged.
QHash<qint64, CustomValues> batch_custom_values(Database& db, const QList<qint64>& ids,
                                                const QStringList& keys);

}  // namespace kelvora
