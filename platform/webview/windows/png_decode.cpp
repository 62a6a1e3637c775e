// PNG through the system's imaging component (WIC), converted to straight-alpha RGBA, so the
// Windows build needs no image library of its own.

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <string>

#include "platform/webview/image.h"

namespace webview {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(ComRef const&) = delete;
    ComRef& operator=(ComRef const&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// COM for this call: initialised here unless the thread already is (in any mode).
struct ComScope {
    bool owned = false;
    ComScope() {
        HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        owned = SUCCEEDED(hr);  // S_FALSE (already initialised) also needs its CoUninitialize
    }
    ComScope(ComScope const&) = delete;
    ComScope& operator=(ComScope const&) = delete;
    ~ComScope() {
        if (owned) ::CoUninitialize();
    }
};

base::Error failed(char const* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return base::make_error(std::string("PNG: ") + step + " failed (" + code + ")", static_cast<int>(hr));
}

}  // namespace

base::Result<Image> decode_png(std::span<std::uint8_t const> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) return base::make_error("PNG: the image is too large");
    ComScope com;
    ComRef<IWICImagingFactory> factory;
    HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr)) return failed("the imaging component", hr);
    ComRef<IWICStream> stream;
    if (hr = factory->CreateStream(stream.out()); FAILED(hr)) return failed("CreateStream", hr);
    // The stream only reads the bytes; WIC's signature takes them as writable.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    if (FAILED(hr)) return failed("InitializeFromMemory", hr);
    ComRef<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out());
    if (FAILED(hr)) return failed("CreateDecoder", hr);
    if (hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand); FAILED(hr))
        return failed("reading the image", hr);
    ComRef<IWICBitmapFrameDecode> frame;
    if (hr = decoder->GetFrame(0, frame.out()); FAILED(hr)) return failed("GetFrame", hr);
    ComRef<IWICFormatConverter> converter;
    if (hr = factory->CreateFormatConverter(converter.out()); FAILED(hr)) return failed("CreateFormatConverter", hr);
    hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return failed("converting to RGBA", hr);
    UINT width = 0, height = 0;
    if (hr = converter->GetSize(&width, &height); FAILED(hr)) return failed("GetSize", hr);
    std::uint64_t const stride = std::uint64_t{width} * 4;
    std::uint64_t const size = stride * height;
    if (size > 0xFFFFFFFFu) return base::make_error("PNG: the image is too large");
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(size));
    hr = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(size), out.rgba.data());
    if (FAILED(hr)) return failed("CopyPixels", hr);
    return out;
}

}  // namespace webview
