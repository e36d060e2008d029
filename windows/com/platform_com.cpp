// The back end of the automation layer on the platform's component model: a class this process does
// not hold is created by CoCreateInstance, a running one found in the running object table, and a
// message box is the platform's own.

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>

#include "automation/error.h"
#include "automation/platform.h"
#include "dispatch_client.h"
#include "wide_text.h"

namespace automation::platform {

namespace {

bool classOf(std::string_view progId, CLSID* clsid) {
  const std::vector<WCHAR> name = com::wideOf(std::string(progId));
  return SUCCEEDED(CLSIDFromProgID(name.data(), clsid));
}

ObjectPtr clientOf(IUnknown* unknown) {
  IDispatch* dispatch = nullptr;
  const HRESULT status = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  unknown->Release();
  if (FAILED(status)) return nullptr;
  auto object = std::make_shared<com::DispatchClient>(dispatch);
  dispatch->Release();
  return object;
}

}  // namespace

ObjectPtr createObject(std::string_view progId) {
  CLSID clsid;
  if (!classOf(progId, &clsid)) throw Error(ErrorCode::CannotCreateObject);
  IUnknown* unknown = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown))))
    throw Error(ErrorCode::CannotCreateObject);
  ObjectPtr object = clientOf(unknown);
  if (!object) throw Error(ErrorCode::CannotCreateObject);
  return object;
}

ObjectPtr activeObject(std::string_view progId) {
  CLSID clsid;
  if (!classOf(progId, &clsid)) throw Error(ErrorCode::OperationUnavailable);
  IUnknown* unknown = nullptr;
  if (FAILED(GetActiveObject(clsid, nullptr, &unknown)) || !unknown) throw Error(ErrorCode::OperationUnavailable);
  ObjectPtr object = clientOf(unknown);
  if (!object) throw Error(ErrorCode::OperationUnavailable);
  return object;
}

void showMessageBox(const std::string& text, const std::string& title) {
  // A test names a file here to see the boxes instead of a desktop: each is appended as one line.
  if (const char* log = std::getenv("ZELMO_MESSAGE_BOX_LOG"); log && *log) {
    if (FILE* file = std::fopen(log, "ab")) {
      std::fprintf(file, "%s: %s\r\n", title.c_str(), text.c_str());
      std::fclose(file);
      return;
    }
  }
  const std::vector<WCHAR> wideText = com::wideOf(text);
  const std::vector<WCHAR> wideTitle = com::wideOf(title);
  MessageBoxW(nullptr, wideText.data(), wideTitle.data(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace automation::platform
