// zelmo_cad_server: the embedded CAD as the out-of-process COM server "AutoCAD.Application", a
// Winelib program. Started by COM (-Embedding) it serves applications through IDispatch from their
// own member tables and registers the newest in the running object table; /RegServer and
// /UnregServer write and remove its registration (LocalServer32 and the ProgID).
//
// It ends on Quit, and by its watchdog: once every client has let go of it (no object of its own
// held outside for a few seconds), or when no call has come for ZELMO_CAD_SERVER_IDLE_SECONDS
// (default 600), which ends one whose clients died holding it.

#include <windows.h>
#include <oleauto.h>

#include <cstdlib>
#include <string>

#include "automation/error.h"
#include "com_variant.h"
#include "object_dispatch.h"
#include "served_application.h"
#include "server_support.h"
#include "wide_text.h"

namespace {

// The class identifier of "AutoCAD.Application" (embedded_cad/host_types.h).
const CLSID kApplicationClass = {0x7d3c25a1, 0x4b8e, 0x4f0c, {0x9a, 0x61, 0x2e, 0x5d, 0x0b, 0x7c, 0x9f, 0x13}};
const char* const kProgId = "AutoCAD.Application";

DWORD mainThread = 0;
DWORD runningCookie = 0;
bool runningRegistered = false;
long servedObjectsOfTable = 0;  // the ObjectDispatch the running object table holds
DWORD lastCallTick = 0;
bool everHeld = false;  // a client was given an application, however briefly it held it

void quitServer() { PostThreadMessageW(mainThread, WM_QUIT, 0, 0); }

// A client's path ("Z:\\out\\part.step", "part.step") as the file system's own path.
std::string unixPath(const std::string& path) {
  const std::vector<WCHAR> wide = automation::com::wideOf(path);
  char* unix = wine_get_unix_file_name(wide.data());
  if (!unix) throw automation::cadFailure("Invalid file name: " + path);
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// The application registered as the running one: its own IDispatch, apart from the clients', so the
// watchdog can tell the table's hold from theirs.
void registerRunning(const automation::ObjectPtr& application) {
  if (runningRegistered) RevokeActiveObject(runningCookie, nullptr);
  IDispatch* forTable = automation::com::dispatchOf(application);
  runningRegistered = SUCCEEDED(RegisterActiveObject(forTable, kApplicationClass, ACTIVEOBJECT_STRONG, &runningCookie));
  forTable->Release();
  servedObjectsOfTable = runningRegistered ? 1 : 0;
}

HRESULT createApplication(REFIID iid, void** out) {
  lastCallTick = GetTickCount();
  everHeld = true;
  const automation::ObjectPtr application = cad_server::newApplication(quitServer, unixPath);
  registerRunning(application);
  IDispatch* dispatch = automation::com::dispatchOf(application);
  const HRESULT status = dispatch->QueryInterface(iid, out);
  dispatch->Release();
  return status;
}

using automation::com::deleteClassKey;
using automation::com::guidText;
using automation::com::writeClassKey;

int registerServer() {
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH - 1] = 0;
  // Wine names a Winelib program by its .exe; what it can start is the .exe.so beside it.
  std::string program = automation::com::textOfWide(path);
  const std::vector<WCHAR> winelib = automation::com::wideOf(program + ".so");
  if (GetFileAttributesW(winelib.data()) != INVALID_FILE_ATTRIBUTES) program += ".so";
  const std::string clsid = guidText(kApplicationClass);
  const bool ok = writeClassKey(kProgId, "Zelmo embedded CAD") && writeClassKey(std::string(kProgId) + "\\CLSID", clsid) &&
                  writeClassKey("CLSID\\" + clsid, "Zelmo embedded CAD") &&
                  writeClassKey("CLSID\\" + clsid + "\\LocalServer32", "\"" + program + "\"") &&
                  writeClassKey("CLSID\\" + clsid + "\\ProgID", kProgId);
  return ok ? 0 : 1;
}

int unregisterServer() {
  deleteClassKey("CLSID\\" + guidText(kApplicationClass));
  deleteClassKey(kProgId);
  return 0;
}

unsigned idleLimitMilliseconds() {
  const char* text = std::getenv("ZELMO_CAD_SERVER_IDLE_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return static_cast<unsigned>((seconds > 0 ? seconds : 600) * 1000);
}

int serve() {
  mainThread = GetCurrentThreadId();
  cad_server::initialise();
  static automation::com::StaticClassFactory factory(createApplication);
  DWORD classCookie = 0;
  if (FAILED(CoRegisterClassObject(kApplicationClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &classCookie)))
    return 1;
  lastCallTick = GetTickCount();
  const unsigned idleLimit = idleLimitMilliseconds();
  // Clients let go of everything for this long: the server is no longer held.
  const unsigned releasedLimit = 3000;
  DWORD releasedSince = 0;
  SetTimer(nullptr, 0, 500, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) {
      const DWORD now = GetTickCount();
      const bool held = automation::com::ObjectDispatch::alive() > servedObjectsOfTable;
      if (held) {
        releasedSince = 0;
      } else if (everHeld && releasedSince == 0) {
        releasedSince = now;
      }
      const DWORD lastCall = std::max(lastCallTick, automation::com::ObjectDispatch::lastCallTick());
      if ((releasedSince != 0 && now - releasedSince > releasedLimit) || now - lastCall > idleLimit) break;
    }
    DispatchMessageW(&message);
  }
  CoRevokeClassObject(classCookie);
  if (runningRegistered) RevokeActiveObject(runningCookie, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "/RegServer" || command == "-RegServer")
    status = registerServer();
  else if (command == "/UnregServer" || command == "-UnregServer")
    status = unregisterServer();
  else
    status = serve();
  CoUninitialize();
  // Not a return from main: Open CASCADE's worker threads have no Wine thread of their own and
  // tearing the process down through the C runtime after they ran crashes; ExitProcess does not.
  ExitProcess(static_cast<UINT>(status));
}
