/*
 * Holds the fixed list of standard customer keys and the rule for which texts count as a ticked
 * check box.
 */
#include "storage/EnteredCustomer.h"

namespace kelvora {

const QStringList& customer_standard_keys() {
    // Built once on first call and shared; forms and exports rely on this order.
    static const QStringList keys = {QStringLiteral("customer_type"),
                                     QStringLiteral("name"),
                                     QStringLiteral("kana"),
                                     QStringLiteral("company"),
                                     QStringLiteral("postal_code"),
                                     QStringLiteral("phone_home"),
                                     QStringLiteral("phone_mobile"),
                                     QStringLiteral("email"),
                                     QStringLiteral("address"),
                                     QStringLiteral("birthdate"),
                                     QStringLiteral("join_date"),
                                     QStringLiteral("course"),
                                     QStringLiteral("status"),
                                     QStringLiteral("next_contact_date"),
                                     QStringLiteral("next_contact_note"),
                                     QStringLiteral("work_folder"),
                                     QStringLiteral("memo")};
    return keys;
}

bool checkbox_text_checked(const QString& value) {
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("on"), QStringLiteral("はい")};
    // The value is lower-cased but not trimmed, so "TRUE" and "On" count while " 1" and "" do not.
    return yes.contains(value.toLower());
}

}  // namespace kelvora
