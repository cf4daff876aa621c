#pragma once

// Windows layer: Win32 only, wide strings, no Qt.

#include <stdexcept>
#include <string>

namespace kelvora::win32 {

// A failure of a Windows call, with its text for the user.
class Win32Error : public std::runtime_error {
  public:
    explicit Win32Error(std::wstring message) : std::runtime_error("Windows error"), message_(std::move(message)) {}

    const std::wstring& message() const noexcept { return message_; }

  private:
    std::wstring message_;
};

// The system's text for an error code, without the final line break.
std::wstring system_message(unsigned long code);

}  // namespace kelvora::win32
