/*
 * Keeps the process-wide tables of classes, interfaces, type libraries and running objects, and
 * converts identifiers to and from text. One mutex guards all the tables, and lookups return
 * copies or owning pointers, so results stay valid after an entry is removed. Creating or fetching
 * an object tries these tables first and turns to the platform only when they have no match, with
 * the mutex already released.
 */
#include "automation/registry.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "automation/platform.h"

namespace automation {

Guid Guid::parse(std::string_view text) {
  // Braces are removed only as a pair; text with just one of them fails the length check below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) throw Error(ErrorCode::InvalidArgument);
  Guid guid;
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    // The dashes split the digits into groups of 8, 4, 4, 4 and 12. All are even, so a pair never
    // straddles a dash and the 32 digits fill exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') throw Error(ErrorCode::InvalidArgument);
      ++i;
      continue;
    }
    auto nibble = [&](char c) -> int {
      if (!std::isxdigit(static_cast<unsigned char>(c))) throw Error(ErrorCode::InvalidArgument);
      return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    };
    // Bytes are stored in the order written, with no swapping: "1E" gives 1 * 16 + 14 = 30.
    guid.bytes[byte++] = static_cast<uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    i += 2;
  }
  return guid;
}

std::string Guid::toString() const {
  std::string text = "{";
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at the text offsets parse expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += hex;
  }
  return text + "}";
}

namespace registry {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct RunningObject {
  uint32_t cookie;
  std::string progId;  // lower case
  // Weak, so being listed as running does not keep an object alive.
  std::weak_ptr<Object> object;
};

struct Tables {
  std::mutex mutex;
  std::map<std::string, ClassRegistration> classes;  // by lower-case programmatic identifier
  std::vector<std::pair<Guid, std::string>> interfaces;
  std::vector<TypeLibraryRegistration> libraries;
  std::vector<RunningObject> running;
  uint32_t nextCookie = 1;
};

Tables& tables() {
  static Tables* instance = new Tables;  // never destroyed: objects may unregister during exit
  return *instance;
}

}  // namespace

void registerClass(ClassRegistration entry) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // The key is taken before the entry is moved from.
  const std::string key = lower(entry.progId);
  t.classes[key] = std::move(entry);
}

bool unregisterClass(std::string_view progId) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  return t.classes.erase(lower(progId)) > 0;
}

std::optional<ClassRegistration> findClass(std::string_view progId) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  auto it = t.classes.find(lower(progId));
  if (it == t.classes.end()) return std::nullopt;
  return it->second;
}

std::optional<ClassRegistration> findClass(const Guid& clsid) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // A linear scan in key order: if several classes share a clsid, the alphabetically first
  // identifier wins.
  for (const auto& [key, entry] : t.classes)
    if (entry.clsid == clsid) return entry;
  return std::nullopt;
}

void registerInterface(const Guid& iid, std::string name) {
  // Drops any earlier name for the iid. It has to come before the lock, since it takes the same
  // non-recursive mutex.
  unregisterInterface(iid);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.interfaces.emplace_back(iid, std::move(name));
}

bool unregisterInterface(const Guid& iid) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  return std::erase_if(t.interfaces, [&](const auto& entry) { return entry.first == iid; }) > 0;
}

std::optional<std::string> findInterface(const Guid& iid) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  for (const auto& [id, name] : t.interfaces)
    if (id == iid) return name;
  return std::nullopt;
}

void registerTypeLibrary(TypeLibraryRegistration entry) {
  // As with interfaces, replacing means removing first, outside the lock.
  unregisterTypeLibrary(entry.libid);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.libraries.push_back(std::move(entry));
}

bool unregisterTypeLibrary(const Guid& libid) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  return std::erase_if(t.libraries, [&](const auto& entry) { return entry.libid == libid; }) > 0;
}

std::optional<TypeLibraryRegistration> findTypeLibrary(const Guid& libid) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  for (const auto& entry : t.libraries)
    if (entry.libid == libid) return entry;
  return std::nullopt;
}

ObjectPtr createObject(std::string_view progId) {
  std::optional<ClassRegistration> entry = findClass(progId);
  if (!entry) return platform::createObject(progId);
  // A class registered without a factory fails here and is not passed on to the platform.
  if (!entry->factory) throw Error(ErrorCode::CannotCreateObject);
  ObjectPtr object = entry->factory();  // outside the lock: the factory may register itself
  if (!object) throw Error(ErrorCode::CannotCreateObject);
  return object;
}

uint32_t registerActiveObject(std::string_view progId, const ObjectPtr& object) {
  if (!object) throw Error(ErrorCode::ObjectNotSet);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // Cookies start at 1 and increase, so several objects can run under one identifier and be
  // revoked separately.
  const uint32_t cookie = t.nextCookie++;
  t.running.push_back({cookie, lower(progId), object});
  return cookie;
}

void revokeActiveObject(uint32_t cookie) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // An unknown or already revoked cookie matches nothing and is ignored.
  std::erase_if(t.running, [&](const RunningObject& entry) { return entry.cookie == cookie; });
}

ObjectPtr getActiveObject(std::string_view progId) {
  {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    const std::string key = lower(progId);
    // Dead entries of every identifier are swept here, as nothing else removes them when their
    // object goes.
    std::erase_if(t.running, [](const RunningObject& entry) { return entry.object.expired(); });
    // Newest first: with cookies 1 and 2 under one identifier, 2 is returned while it lives, then
    // 1.
    for (auto it = t.running.rbegin(); it != t.running.rend(); ++it)
      if (it->progId == key)
        if (ObjectPtr object = it->object.lock()) return object;
  }
  return platform::activeObject(progId);
}

}  // namespace registry
}  // namespace automation
