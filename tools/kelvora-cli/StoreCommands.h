#pragma once

#include <QStringList>

namespace kelvora::cli {

// Commands on the encrypted store and its backups (one file each).
int run_verify(const QStringList& args);
int run_backups(const QStringList& args);
int run_backup(const QStringList& args);
int run_export(const QStringList& args);
int run_import(const QStringList& args);
int run_imports(const QStringList& args);
int run_revert_import(const QStringList& args);

}  // namespace kelvora::cli
