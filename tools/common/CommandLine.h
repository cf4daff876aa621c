#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace kelvora::cli {

// A wrong command line: printed with the usage, exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Takes "--name VALUE" out of args; nullopt when absent. Throws UsageError when the value is missing.
std::optional<QString> take_option(QStringList& args, const QString& name);
// The same for an option that must be given with a non-empty value.
QString require_option(QStringList& args, const QString& name);
// Takes "--name" out of args.
bool take_flag(QStringList& args, const QString& name);
// Throws UsageError when anything is left.
void expect_no_more(const QStringList& args);

// UTF-8 to standard output and standard error.
void print_out(const QString& text);
void print_err(const QString& text);

// Call first in main. On Windows, standard output and error carry the UTF-8 bytes as written, "\n"
// not turned into "\r\n", as on every other system; a console shows them as UTF-8 while the tool
// runs. Elsewhere nothing to do.
void use_utf8_output();

}  // namespace kelvora::cli
