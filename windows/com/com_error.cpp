/*
 * Carries failures both ways between the layer's ErrorInfo and the forms COM uses. When serving a
 * call, fillException packs an ErrorInfo into an EXCEPINFO and raise puts it in the thread's error
 * object. When making a call, takeException unpacks the EXCEPINFO, and errorOfStatus covers a
 * status that came without one. The strings fillException allocates pass to the receiver of the
 * EXCEPINFO, and takeException frees those of the one it is given.
 */
#include "com_error.h"

#include "wide_text.h"

namespace automation::com {

// These seven codes are the ones errorOfStatus maps to an ErrorCode, so a change to one switch
// belongs in the other as well.
bool isDispatchStatus(HRESULT status) {
  switch (status) {
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
    case DISP_E_OVERFLOW:
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return true;
    default:
      return false;
  }
}

ErrorInfo errorOfStatus(HRESULT status) {
  switch (status) {
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
      return Error(ErrorCode::WrongArgumentCount).info();
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
      return Error(ErrorCode::TypeMismatch).info();
    case DISP_E_OVERFLOW:
      return Error(ErrorCode::Overflow).info();
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return Error(ErrorCode::NoSuchMember).info();
    case E_OUTOFMEMORY:
      return {static_cast<uint32_t>(status), "Out of memory"};
    default:
      return {static_cast<uint32_t>(status), "Automation error"};
  }
}

// Old contents are overwritten without being freed, so the structure must not hold strings that
// still need releasing.
void fillException(const ErrorInfo& error, const char* source, EXCEPINFO* exception) {
  if (!exception) return;
  *exception = EXCEPINFO{};
  exception->scode = static_cast<SCODE>(error.hresult);
  exception->bstrSource = newBstr(source);
  exception->bstrDescription = newBstr(error.description);
}

ErrorInfo takeException(EXCEPINFO& exception) {
  // A server may postpone filling in the details until they are wanted, so this callback has to
  // run before any field is read.
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  ErrorInfo error;
  // A server may give only the 16-bit code of the automation language's range.
  error.hresult = exception.scode != 0 ? static_cast<uint32_t>(exception.scode)
                                       : 0x800A0000u | exception.wCode;
  error.description = textOf(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  // Clearing the freed pointers keeps a later clean-up of the same structure from freeing them
  // twice.
  exception = EXCEPINFO{};
  return error;
}

HRESULT raise(const ErrorInfo& error, const char* source, REFIID iid) {
  ICreateErrorInfo* create = nullptr;
  // If the error object cannot be built, only the text is lost: the caller still gets the hresult.
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    const std::vector<WCHAR> description = wideOf(error.description);
    const std::vector<WCHAR> sourceText = wideOf(source);
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(sourceText.data()));
    create->SetDescription(const_cast<LPOLESTR>(description.data()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      // SetErrorInfo keeps a reference of its own, so the one from QueryInterface is released
      // right after.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return static_cast<HRESULT>(error.hresult);
}

}  // namespace automation::com
