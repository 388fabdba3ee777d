/*
 * Decodes a PNG or ICO held in memory into 32-bit RGBA pixels with the Windows Imaging Component.
 * decode_image sets up COM for its thread, creates a factory and wraps the bytes in a stream. It
 * then requires the container format, a single frame and the size to match what `checked` already
 * states before converting and copying the pixels. Any mismatch or decoder failure yields the same
 * damaged-image message; only a missing factory has its own. Owned holders release each object on
 * every return, before ComForThisThread, declared first and so destroyed last, uninitializes COM.
 */
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include "platform/image_decode.h"

namespace orivane::platform {
namespace {

// Releases one COM reference when it goes.
template <class T>
struct Owned {
  // Null until a creating call fills it through put(); a failed creation leaves it null, so
  // nothing is released.
  T* pointer = nullptr;
  ~Owned() {
    if (pointer != nullptr) pointer->Release();
  }
  T* operator->() const { return pointer; }
  T** put() { return &pointer; }
};

// COM for this thread while decoding; the UI thread has it already, a test's thread may not.
struct ComForThisThread {
  // S_FALSE (already initialized here) also counts as SUCCEEDED and is balanced by CoUninitialize;
  // a thread in another apartment mode fails and is left alone.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComForThisThread() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

}  // namespace

Result<RgbaImage> decode_image(const ImageToDecode& checked) {
  const std::string damaged(kDamagedImageMessage);
  // The length is later cast to DWORD, so larger inputs are refused before that cast could
  // truncate them.
  if (checked.bytes.size() > 0x7fffffff) return Error{damaged};

  ComForThisThread com;
  Owned<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()))))
    return Error{"the system's image decoder is not available"};
  Owned<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(
          reinterpret_cast<BYTE*>(const_cast<char*>(checked.bytes.data())),
          static_cast<DWORD>(checked.bytes.size()))))
    return Error{damaged};
  Owned<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.pointer, nullptr,
                                              WICDecodeMetadataCacheOnDemand, decoder.put())))
    return Error{damaged};
  GUID format{};
  // Any format other than kPng is expected to be an ICO container.
  if (FAILED(decoder->GetContainerFormat(&format)) ||
      format != (checked.format == ImageFormat::kPng ? GUID_ContainerFormatPng
                                                     : GUID_ContainerFormatIco))
    return Error{damaged};

  // An ICO arrives here holding the one image picked from it.
  UINT frames = 0, width = 0, height = 0;
  Owned<IWICBitmapFrameDecode> frame;
  Owned<IWICFormatConverter> converter;
  // The || chain short-circuits, so GetFrame runs only once exactly one frame is known.
  if (FAILED(decoder->GetFrameCount(&frames)) || frames != 1 ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(frame->GetSize(&width, &height)) ||
      width != static_cast<UINT>(checked.width) || height != static_cast<UINT>(checked.height))
    return Error{damaged};
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.pointer, GUID_WICPixelFormat32bppRGBA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return Error{damaged};
  RgbaImage image;
  image.width = checked.width;
  image.height = checked.height;
  // Four bytes per pixel with a stride of width * 4: a 16 x 16 image needs 1024 bytes, 64 per row.
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // The decoder's own answer for the pixels is what tells a damaged image from a whole one.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                                   reinterpret_cast<BYTE*>(image.rgba.data()))))
    return Error{damaged};
  return image;
}

}  // namespace orivane::platform
