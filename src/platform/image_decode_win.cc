#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include "platform/image_decode.h"

namespace orivane::platform {
namespace {

// Releases one COM reference when it goes.
template <class T>
struct Owned {
  T* pointer = nullptr;
  ~Owned() {
    if (pointer != nullptr) pointer->Release();
  }
  T* operator->() const { return pointer; }
  T** put() { return &pointer; }
};

// COM for this thread while decoding; the UI thread has it already, a test's thread may not.
struct ComForThisThread {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComForThisThread() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

const std::string kNotAnImage(kNotAnImageMessage);

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes) {
  if (const auto format = format_to_decode(bytes); !format) return format.error();
  if (bytes.size() > 0x7fffffff) return Error{kNotAnImage};

  ComForThisThread com;
  Owned<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()))))
    return Error{"the system's image decoder is not available"};
  Owned<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(
          reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
          static_cast<DWORD>(bytes.size()))))
    return Error{kNotAnImage};
  Owned<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.pointer, nullptr,
                                              WICDecodeMetadataCacheOnDemand, decoder.put())))
    return Error{kNotAnImage};
  GUID format{};
  if (FAILED(decoder->GetContainerFormat(&format)) ||
      (format != GUID_ContainerFormatPng && format != GUID_ContainerFormatIco))
    return Error{kNotAnImage};

  // An ICO holds several sizes; the largest one is taken.
  UINT frames = 0;
  if (FAILED(decoder->GetFrameCount(&frames)) || frames == 0) return Error{kNotAnImage};
  UINT best = 0, best_width = 0, best_height = 0;
  for (UINT index = 0; index < frames; ++index) {
    Owned<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(index, frame.put())) || FAILED(frame->GetSize(&width, &height)))
      return Error{kNotAnImage};
    if (static_cast<std::uint64_t>(width) * height >
        static_cast<std::uint64_t>(best_width) * best_height) {
      best = index;
      best_width = width;
      best_height = height;
    }
  }
  if (best_width > static_cast<UINT>(kMaxImageSide) || best_height > static_cast<UINT>(kMaxImageSide))
    return Error{image_too_large_message(best_width, best_height)};
  if (best_width == 0 || best_height == 0) return Error{kNotAnImage};

  Owned<IWICBitmapFrameDecode> frame;
  Owned<IWICFormatConverter> converter;
  if (FAILED(decoder->GetFrame(best, frame.put())) ||
      FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.pointer, GUID_WICPixelFormat32bppRGBA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return Error{kNotAnImage};
  RgbaImage image;
  image.width = static_cast<int>(best_width);
  image.height = static_cast<int>(best_height);
  image.rgba.resize(static_cast<std::size_t>(best_width) * best_height * 4);
  if (FAILED(converter->CopyPixels(nullptr, best_width * 4, static_cast<UINT>(image.rgba.size()),
                                   reinterpret_cast<BYTE*>(image.rgba.data()))))
    return Error{kNotAnImage};
  return image;
}

}  // namespace orivane::platform
