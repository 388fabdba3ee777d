// An owner for one COM reference, and COM objects made from a C++ function for the WebView2
// completion and event handlers. mingw-w64 has no __uuidof for the WebView2 interfaces, so every
// query names its IID.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <functional>
#include <utility>

namespace orivane::platform::ui::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns.
  static ComPtr adopt(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr retain(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &pointer_;
  }

  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> out;
    if (pointer_ != nullptr &&
        FAILED(pointer_->QueryInterface(iid, reinterpret_cast<void**>(out.put()))))
      out.reset();
    return out;
  }

 private:
  T* pointer_ = nullptr;
};

// The reference counting and IUnknown half of a COM object with one interface besides IUnknown.
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  LONG references_ = 1;
};

template <class Interface, class Method>
struct InvokeSignature;
template <class Interface, class First, class Second>
struct InvokeSignature<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(First, Second)> {
  using Function = std::function<HRESULT(First, Second)>;
  using FirstArgument = First;
  using SecondArgument = Second;
};

// A WebView2 handler (any interface with Invoke(sender-or-result, args)) that calls `function`.
template <class Interface>
class Callback final : public ComObject<Interface> {
  using Signature = InvokeSignature<Interface, decltype(&Interface::Invoke)>;

 public:
  using Function = typename Signature::Function;
  Callback(const IID& iid, Function function)
      : ComObject<Interface>(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(typename Signature::FirstArgument first,
                                   typename Signature::SecondArgument second) override {
    return function_ ? function_(first, second) : S_OK;
  }

 private:
  Function function_;
};

template <class Interface>
ComPtr<Interface> make_callback(const IID& iid, typename Callback<Interface>::Function function) {
  return ComPtr<Interface>::adopt(new Callback<Interface>(iid, std::move(function)));
}

}  // namespace orivane::platform::ui::webview2
