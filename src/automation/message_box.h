#pragma once

#include <functional>
#include <string>

namespace automation {

// Receives every message box a component shows: its text and title. Modal boxes with an OK button
// only, so nothing is returned.
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& title)>;

// Installs the process-wide handler and returns the previous one; an empty handler restores the
// default, which writes "title: text" to standard error.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

void showMessageBox(const std::string& text, const std::string& title);

}  // namespace automation
