#pragma once

#include "core/carrier.h"
#include "core/result.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace orvelle {

// Memory for large buffers that are written in full (rasters, hidden streams). From 4 MB on it is
// aligned to 2 MB and offered to the kernel's transparent huge pages (used where the system grants
// them on request, ignored elsewhere): filling it then takes one page fault per 2 MB instead of
// one per 4 KB, and on a virtual machine the faults of a photo-sized raster can cost more than
// decoding it. Smaller blocks come from operator new. allocateLargeBuffer throws std::bad_alloc.
void* allocateLargeBuffer(size_t bytes);
void freeLargeBuffer(void* p, size_t bytes) noexcept;

// An allocator whose resize leaves bytes unset, for buffers that are written in full straight
// away (a decoder fills every pixel); clearing a photo-sized raster first costs a noticeable share
// of the decode. Explicit values (assign(n, 0)) are still written. Large buffers take huge pages.
template <typename T> struct UninitialisedAllocator : std::allocator<T>
{
    using value_type = T;
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(allocateLargeBuffer(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { freeLargeBuffer(p, n * sizeof(T)); }
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// File type codes, as the payload's image format code expects them: 3 JPEG, 8 PNG.
enum class FileType : int { Unknown = 0, Jpeg = 3, Png = 8 };

// A decoded picture: a 24-bit blue-green-red raster (top row first, rows packed at 3*width
// bytes) plus an optional separate 8-bit alpha plane. The hidden data lives in the raster; the
// alpha plane is neither used nor changed by it.
class Picture
{
public:
    Picture() = default;
    Picture(int width, int height); // black, no alpha

    // The same, but a size whose raster would not fit in memory (or in the address arithmetic) is
    // an error instead of an exception: decoders call this with sizes taken from untrusted files.
    static Result<Picture> create(int width, int height, bool withAlpha = false);
    // As create, but the raster's bytes are left unset (the alpha plane, if asked for, is opaque):
    // for decoders, which write every pixel.
    static Result<Picture> createUninitialised(int width, int height, bool withAlpha = false);
    // Bytes of the 24-bit raster (3 per pixel) for a size, or -1 when the size is not positive or
    // the count does not fit in a signed 64-bit integer.
    static qint64 rasterBytes(int width, int height);

    bool isNull() const { return m_width <= 0 || m_height <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::ptrdiff_t stride() const { return std::ptrdiff_t(m_width) * 3; }

    uint8_t* bgr() { return m_bgr.data(); }
    const uint8_t* bgr() const { return m_bgr.data(); }
    uint8_t* row(int y) { return m_bgr.data() + y * stride(); }
    const uint8_t* row(int y) const { return m_bgr.data() + y * stride(); }

    bool hasAlpha() const { return !m_alpha.empty(); }
    uint8_t* alpha() { return m_alpha.empty() ? nullptr : m_alpha.data(); }
    const uint8_t* alpha() const { return m_alpha.empty() ? nullptr : m_alpha.data(); }
    void setAlphaPlane(std::vector<uint8_t> alpha); // width*height bytes, or empty to drop it
    void addOpaqueAlpha();                          // adds a plane of 255 when there is none
    void dropAlpha() { m_alpha.clear(); }

    FileType sourceType() const { return m_sourceType; }
    void setSourceType(FileType t) { m_sourceType = t; }

    RasterView rasterView() { return RasterView{m_bgr.data(), m_width, m_height, stride(), 3}; }

    // Conversions for display and for Qt's own codecs.
    QImage toQImage() const; // ARGB32 when alpha, else RGB888-equivalent RGB32
    static Picture fromQImage(const QImage& image);

    bool operator==(const Picture& other) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> m_bgr;
    std::vector<uint8_t> m_alpha;
    FileType m_sourceType = FileType::Unknown;
};

} // namespace orvelle
