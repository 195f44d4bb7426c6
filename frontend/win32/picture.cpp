/*
 * Turns an image file or an embedded resource into a 32-bit bitmap that GDI can draw. decodeFile
 * and decodeResource differ only in how they get a WIC decoder; both then pass it to fromDecoder,
 * which converts the first frame, scales it on request, copies the pixels out and blends them over
 * white. A failing step ends the work with an empty Picture and a sentence for the user. The
 * resulting Picture is the sole owner of its bitmap handle.
 */
#include "frontend/win32/picture.h"

#include <wincodec.h>

#include <utility>

#include "frontend/win32/wintext.h"

namespace zelto::win32 {

namespace {

// Releases a COM interface when it leaves scope.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    // For functions that store a new interface pointer. The old value is not released first, so
    // pass it only while the holder is empty.
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Never gives an empty text, since Decoded reads an empty error as success: codes without a
// sentence here go to systemMessage, which falls back to the number.
std::string describe(HRESULT hr) {
    switch (hr) {
        case WINCODEC_ERR_COMPONENTNOTFOUND:
        case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
            return "The file is not a picture that can be shown (no decoder reads this format).";
        case WINCODEC_ERR_BADHEADER:
        case WINCODEC_ERR_BADIMAGE:
        case WINCODEC_ERR_BADSTREAMDATA:
        case WINCODEC_ERR_FRAMEMISSING: return "The picture is damaged or incomplete.";
        case E_OUTOFMEMORY: return "There is not enough memory to show the picture.";
        default: return systemMessage(DWORD(hr));
    }
}

// From the first frame of a decoder to a bitmap of the wanted size.
Decoded fromDecoder(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, SIZE size) {
    Com<IWICBitmapFrameDecode> frame;
    HRESULT hr = decoder->GetFrame(0, frame.out());
    Com<IWICFormatConverter> converter;
    // Each step runs only if the one before succeeded, so hr keeps the first failure for the
    // single check below.
    if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.out());
    // Premultiplied BGRA lets the scaler mix edge pixels without bleeding the colour of
    // transparent ones, and reduces the blend over white to an addition.
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
    if (FAILED(hr)) return {{}, describe(hr)};

    // Borrowed pointer: the converter or scaler holder keeps the object alive until the pixels are
    // copied.
    IWICBitmapSource* source = converter.get();
    Com<IWICBitmapScaler> scaler;
    // A size with either side zero or negative counts as no request, so 200 x 0 keeps the
    // picture's own size. The sign is tested before the casts, which would turn -1 into a huge
    // width.
    if (size.cx > 0 && size.cy > 0 && (UINT(size.cx) != width || UINT(size.cy) != height)) {
        hr = factory->CreateBitmapScaler(scaler.out());
        if (SUCCEEDED(hr))
            hr = scaler->Initialize(converter.get(), UINT(size.cx), UINT(size.cy), WICBitmapInterpolationModeFant);
        if (FAILED(hr)) return {{}, describe(hr)};
        source = scaler.get();
        width = UINT(size.cx);
        height = UINT(size.cy);
    }
    // Judged on the final size: a picture 40000 pixels wide passes when asked for at 200 x 100,
    // but is refused at its own size.
    if (width == 0 || height == 0 || width > 32768 || height > 32768) return {{}, "The picture has no usable size."};

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);  // top-down, as WIC hands the rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return {{}, "There is not enough memory to show the picture."};
    // Four bytes a pixel keep each row on the 4-byte boundary a DIB requires, so no padding is
    // needed: 3 pixels take 12 bytes.
    const UINT stride = width * 4;
    hr = source->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
    if (FAILED(hr)) {
        // No Picture owns the handle yet, so it has to be deleted here.
        DeleteObject(bitmap);
        return {{}, describe(hr)};
    }
    // Premultiplied colour over white: what the box would show behind a transparent part.
    auto* px = static_cast<BYTE*>(bits);
    for (std::size_t i = 0, n = std::size_t(stride) * height; i < n; i += 4) {
        // White shows through by the part alpha leaves open. Half-covered red, stored as B 0, G 0,
        // R 128, A 128, leaves 127 and becomes 127, 127, 255. A premultiplied channel is at most
        // its alpha, so the sum stays within 255.
        const BYTE uncovered = BYTE(255 - px[i + 3]);
        px[i] = BYTE(px[i] + uncovered);
        px[i + 1] = BYTE(px[i + 1] + uncovered);
        px[i + 2] = BYTE(px[i + 2] + uncovered);
        px[i + 3] = 255;
    }
    return {Picture(bitmap, SIZE{LONG(width), LONG(height)}), {}};
}

HRESULT makeFactory(Com<IWICImagingFactory>& factory) {
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory.out()));
}

}  // namespace

// The source is left with a null handle, so its destructor deletes nothing. Its size stays behind;
// valid() tells whether there is a picture.
Picture::Picture(Picture&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)), size_(other.size_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
    // Without this test a self-move would delete the bitmap and then keep the dead handle.
    if (this != &other) {
        if (bitmap_) DeleteObject(bitmap_);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        size_ = other.size_;
    }
    return *this;
}

Picture::~Picture() {
    if (bitmap_) DeleteObject(bitmap_);
}

void Picture::draw(HDC dc, int x, int y) const {
    if (!bitmap_) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap_);
    BitBlt(dc, x, y, size_.cx, size_.cy, memory, 0, 0, SRCCOPY);
    // Puts the DC's first bitmap back, so that bitmap_ is selected nowhere and the destructor can
    // delete it.
    SelectObject(memory, old);
    DeleteDC(memory);
}

Decoded decodeFile(const std::string& path, SIZE size) {
    Com<IWICImagingFactory> factory;
    HRESULT hr = makeFactory(factory);
    if (FAILED(hr)) return {{}, describe(hr)};
    // Windows answers "Access denied" for a folder; the user is told what it is.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The failure value has all bits set and would pass for a folder, hence the first test. A
    // missing path goes on to the decoder, whose error is reported.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {{}, "cannot read " + path + ": a folder, not a file"};
    const std::wstring wide = wideName(path);
    Com<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            decoder.out());
    if (FAILED(hr)) return {{}, describe(hr)};
    return fromDecoder(factory.get(), decoder.get(), size);
}

Decoded decodeResource(HMODULE module, const char* name, SIZE size) {
    // A failed lookup leaves null or 0 in the later values, so one check covers all four calls.
    // Resource memory belongs to the module and is not freed here.
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD length = found ? SizeofResource(module, found) : 0;
    // The name may be a number (MAKEINTRESOURCE), never to be read as text.
    if (!data || length == 0) return {{}, "The picture is missing from the program's resources."};

    Com<IWICImagingFactory> factory;
    HRESULT hr = makeFactory(factory);
    Com<IWICStream> stream;
    if (SUCCEEDED(hr)) hr = factory->CreateStream(stream.out());
    // The stream reads the resource in place, without a copy; the cast only satisfies the
    // parameter type.
    if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), length);
    Com<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(hr))
        hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(hr)) return {{}, describe(hr)};
    return fromDecoder(factory.get(), decoder.get(), size);
}

}  // namespace zelto::win32
