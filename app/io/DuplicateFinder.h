#pragma once

#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"
#include "storage/SqlValue.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

class Database;
class Statement;

// Possible duplicates of an incoming customer: same phone number (home or mobile, crosswise), same
// e-mail address, or same name together with the same birth date, each compared in normalised form
// against the normalised columns of `students`.

// The lookup for `data` (name, phone_home, phone_mobile, email, birthdate; missing keys are
// empty): one condition per distinct phone number, the e-mail, the name with the birth date (a
// name or a birth date alone never matches); `exclude_id` leaves one customer out; at most 5
// rows. An empty `sql` when there is nothing to compare.
struct DuplicateQuery {
    std::string sql;
    SqlValues params;
};
DuplicateQuery duplicate_query(const StandardValues& data, std::optional<qint64> exclude_id);

// Runs the lookups, preparing each distinct statement once, so that an import can look up every
// row of a file cheaply. Must not outlive the database connection.
class DuplicateFinder {
  public:
    explicit DuplicateFinder(Database& db);
    ~DuplicateFinder();
    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    // At most 5 rows of `students`, in no particular order; no query when nothing to compare.
    std::vector<CustomerRow> find(const StandardValues& data,
                                  std::optional<qint64> exclude_id = std::nullopt);

  private:
    Database& db_;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
};

std::vector<CustomerRow> find_duplicates(Database& db, const StandardValues& data,
                                         std::optional<qint64> exclude_id = std::nullopt);

// Why a row is a candidate, in this order: "電話番号一致", "メールアドレス一致", "氏名＋生年月日一致".
// The row is normalised afresh from its own columns, not read from the normalised ones.
QStringList duplicate_match_reasons(const StandardValues& data, const CustomerRow& row);

// How a candidate is reached: its mobile phone, else its home phone, else its e-mail, else
// "連絡先なし" (stored texts).
QString duplicate_contact_text(const CustomerRow& row);

// The question asked before saving a customer that has candidates.
QString duplicate_question_text(const std::vector<CustomerRow>& rows);

}  // namespace kelvora
