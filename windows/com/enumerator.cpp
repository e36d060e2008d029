/*
 * Serves an Array to COM as an IEnumVARIANT and reads such an enumerator back into an Array.
 * newEnumerator converts the members up front, so later changes to the source Array do not show,
 * and Next hands out copies that the receiver clears. The converted members live until the last
 * enumerator sharing them is released. membersOf drains an enumerator by calling Next for one
 * member at a time.
 */
#include "enumerator.h"

#include <atomic>
#include <memory>
#include <vector>

#include "com_variant.h"

namespace automation::com {

namespace {

// The members converted once; clones share them and keep their own position.
class ArrayEnumerator final : public IEnumVARIANT {
 public:
  using Members = std::vector<VARIANT>;
  ArrayEnumerator(std::shared_ptr<Members> members, size_t next) : members_(std::move(members)), next_(next) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumVARIANT)) {
      *out = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Gives as many members as remain and reports S_FALSE when that is fewer than asked. With three
  // members and the position at 2, a request for two yields one, sets `fetched` to 1 and leaves
  // the position at 3.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG given = 0;
    for (; given < count && next_ < members_->size(); ++given, ++next_) {
      VariantInit(&out[given]);
      VariantCopy(&out[given], &(*members_)[next_]);
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    next_ = std::min(members_->size(), next_ + count);
    return next_ < members_->size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = new ArrayEnumerator(members_, next_);
    return S_OK;
  }

 private:
  // Private, so that an enumerator can end only through Release.
  ~ArrayEnumerator() = default;

  // Starts at one, which is the reference the creator receives.
  std::atomic<ULONG> references_{1};
  std::shared_ptr<Members> members_;
  size_t next_;
};

}  // namespace

IEnumVARIANT* newEnumerator(const Array& members) {
  // The deleter clears each VARIANT because the vector would free only its storage. It also covers
  // a conversion that throws halfway: resize zeroes the slots, which makes the unfilled ones
  // VT_EMPTY and harmless to clear.
  auto converted = std::shared_ptr<ArrayEnumerator::Members>(new ArrayEnumerator::Members, [](auto* values) {
    for (VARIANT& value : *values) VariantClear(&value);
    delete values;
  });
  converted->resize(members.size());
  for (size_t i = 0; i < members.size(); ++i) toCom(members.elements()[i], &(*converted)[i]);
  return new ArrayEnumerator(std::move(converted), 0);
}

// The caller keeps its reference to the enumerator. Any answer but S_OK with one member ends the
// loop, a failure included, and what was read so far is returned.
Array membersOf(IEnumVARIANT* enumerator) {
  std::vector<Variant> members;
  VARIANT value;
  VariantInit(&value);
  ULONG fetched = 0;
  while (enumerator->Next(1, &value, &fetched) == S_OK && fetched == 1) {
    try {
      members.push_back(fromCom(value));
    } catch (...) {
      VariantClear(&value);
      throw;
    }
    // Cleared before the next round, since Next overwrites the slot without freeing what it held.
    VariantClear(&value);
  }
  return Array(0, std::move(members));
}

}  // namespace automation::com
