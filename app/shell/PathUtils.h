#pragma once

#include "shell/FsPath.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace kelvora {

class Settings;

// True when `path` lies inside `parent` or is that folder, both made absolute with links
// resolved, compared component by component ignoring letter case. Any error gives false.
bool is_relative_to(const QString& path, const QString& parent);

// "{ONEDRIVE}/" + the path relative to the settings' onedrive_root when it lies inside that
// (existing) folder; otherwise the path's text unchanged. "" for "".
QString encode_portable_path(const QString& path, const Settings& settings);

// The stored text back as a path; nullopt for "". The "{ONEDRIVE}/" form resolves under this
// PC's onedrive_root (the detected root when the setting is missing or empty).
std::optional<QString> decode_portable_path(const QString& value, const Settings& settings);

// A piece of a file name made from a display text: forbidden characters folded to "_", dots and
// spaces cut from both ends, at most 40 characters; `fallback` when nothing is left.
QString safe_filename_label(const QString& value, const QString& fallback);

// SHA-256 of the whole file as 64 lowercase hex digits; "" when the file does not exist.
// Throws AppError when it exists but cannot be read.
QString file_fingerprint(const QString& path);

// The same digest over bytes fed piece by piece, for a file that is being read anyway.
class FingerprintDigest {
  public:
    FingerprintDigest();
    ~FingerprintDigest();
    FingerprintDigest(const FingerprintDigest&) = delete;
    FingerprintDigest& operator=(const FingerprintDigest&) = delete;

    void add(const char* data, qint64 size);
    // The 64 hex digits of everything added; call once.
    QString hex();

  private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
};

}  // namespace kelvora
