/*
 * Runs one OLE drag of a single file name out of the program. dragFileOut gives DoDragDrop a data
 * object and a drop source: the source decides from the keys whether the drag goes on, drops or is
 * cancelled, while the target asks the data object for a format it can use. The data object is
 * reference counted on the heap, since a target may hold it beyond the drag; the source needs no
 * real count.
 */
#include "frontend/win32/dragsource.h"

#include <ole2.h>
#include <shlobj.h>

#include <cstring>

namespace zelto::win32 {

namespace {

// The data of one drag: the same file as a file list and as text.
class FileData : public IDataObject {
public:
    explicit FileData(std::string file) : file_(std::move(file)) {}
    virtual ~FileData() = default;
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        // Refusals pass on their own error code. After this check the format is one of two, so
        // whatever is not CF_HDROP is CF_TEXT.
        if (const HRESULT can = QueryGetData(format); can != S_OK) return can;
        const HGLOBAL memory = format->cfFormat == CF_HDROP ? fileList() : text();
        if (!memory) return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // Null here makes the receiver the owner, who frees the block through ReleaseStgMedium.
        // That is why each request gets a newly allocated block and none is kept in this object.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        if (format->cfFormat != CF_HDROP && format->cfFormat != CF_TEXT) return DV_E_FORMATETC;
        // tymed is a set of bits, and a caller may accept several media: TYMED_HGLOBAL (1) with
        // TYMED_ISTREAM (4) gives 5, which passes.
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        // The file list comes first, as targets commonly take the first format they know. These
        // entries must match what QueryGetData accepts.
        FORMATETC formats[] = {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                               {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
        return SHCreateStdEnumFmtEtc(2, formats, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // A DROPFILES block, then the name and the NUL that ends the list.
    HGLOBAL fileList() const {
        // For "C:\a.jpg" this is 20 + 8 + 2 = 30 bytes: the header, the name, its own NUL and the
        // list's closing NUL.
        const SIZE_T size = sizeof(DROPFILES) + file_.size() + 2;
        // GHND zeroes the block, which supplies the closing NUL; the copy below writes only the
        // name and its first NUL.
        const HGLOBAL memory = GlobalAlloc(GHND, size);
        if (!memory) return nullptr;
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // The offset from the start of the block to the names, the same place that drop + 1 points
        // to.
        drop->pFiles = sizeof(DROPFILES);
        // The name is in code page bytes, not UTF-16.
        drop->fWide = FALSE;
        std::memcpy(reinterpret_cast<char*>(drop + 1), file_.c_str(), file_.size() + 1);
        GlobalUnlock(memory);
        return memory;
    }
    HGLOBAL text() const {
        const HGLOBAL memory = GlobalAlloc(GHND, file_.size() + 1);
        if (!memory) return nullptr;
        std::memcpy(GlobalLock(memory), file_.c_str(), file_.size() + 1);
        GlobalUnlock(memory);
        return memory;
    }

    std::string file_;
    // Starts with the creator's own reference, which dragFileOut gives back.
    ULONG refs_ = 1;
};

// The user's hand: the drop comes when the left button is let go, Escape cancels.
class LeftButtonSource : public IDropSource {
public:
    virtual ~LeftButtonSource() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the drag, which outlasts every use.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        // Tested before the button, so Escape wins when both change at once.
        if (escape) return DRAGDROP_S_CANCEL;
        if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

DWORD dragFileOut(const std::string& file) {
    auto* data = new FileData(file);
    LeftButtonSource source;
    DWORD effect = DROPEFFECT_NONE;
    // Blocks until the drop or the cancel. Move is not among the offered effects, so a target is
    // only invited to copy the file or link to it.
    const HRESULT done = DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    data->Release();
    // The effect counts only after a real drop; a cancel or an error gives DROPEFFECT_NONE,
    // whatever the variable holds.
    return done == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

}  // namespace zelto::win32
