/*
 * Routes message boxes to a replaceable process-wide handler, or to the platform when none is set.
 */
#include "automation/message_box.h"

#include <mutex>
#include <utility>

#include "automation/platform.h"

namespace automation {

namespace {

std::mutex handlerMutex;
MessageBoxHandler currentHandler;

}  // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handlerMutex);
  return std::exchange(currentHandler, std::move(handler));
}

void showMessageBox(const std::string& text, const std::string& title) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    // Copied so the handler runs with the mutex released and may itself install another without
    // deadlocking.
    handler = currentHandler;
  }
  if (handler)
    handler(text, title);
  else
    platform::showMessageBox(text, title);
}

}  // namespace automation
