/*
 * Allocates raster memory and builds Picture objects whose sizes are checked first.
 * allocateLargeBuffer and freeLargeBuffer choose operator new or posix_memalign from the byte
 * count alone, so a block must be freed with the same count it was allocated with. rasterBytes is
 * the size check that the constructor and createUninitialised share, and create zero-fills what
 * createUninitialised returns. The alpha setters keep the plane either empty or exactly
 * width*height bytes.
 */
#include "imaging/picture.h"

#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace orvelle {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeFrom = size_t(4) << 20;
} // namespace

void* allocateLargeBuffer(size_t bytes)
{
    if (bytes < kLargeFrom)
        return ::operator new(bytes);
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0)
        throw std::bad_alloc();
    // Advice only: a system without transparent huge pages (or with them off) gives small pages.
    (void)madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void freeLargeBuffer(void* p, size_t bytes) noexcept
{
    // This threshold must match allocateLargeBuffer's, so that posix_memalign blocks reach free
    // and operator new blocks reach operator delete.
    if (bytes < kLargeFrom)
        ::operator delete(p);
    else
        std::free(p);
}


qint64 Picture::rasterBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return -1;
    const qint64 pixels = qint64(width) * qint64(height); // at most 2^62: cannot overflow
    // For example, 70000 x 70000 gives 4.9e9 pixels, far below max/3 (about 3.07e18), so the
    // result is 1.47e10 bytes.
    if (pixels > std::numeric_limits<qint64>::max() / 3)
        return -1;
    return pixels * 3;
}

Picture::Picture(int width, int height)
{
    const qint64 bytes = rasterBytes(width, height);
    // A size that cannot be represented leaves a null 0 x 0 picture instead of throwing.
    if (bytes < 0)
        return;
    m_bgr.assign(size_t(bytes), 0);
    m_width = width;
    m_height = height;
}

Result<Picture> Picture::create(int width, int height, bool withAlpha)
{
    Result<Picture> made = createUninitialised(width, height, withAlpha);
    if (made)
        std::fill(made->m_bgr.begin(), made->m_bgr.end(), uint8_t(0));
    return made;
}

Result<Picture> Picture::createUninitialised(int width, int height, bool withAlpha)
{
    const qint64 bytes = rasterBytes(width, height);
    // On 64-bit targets, half of size_t's range equals qint64's maximum, so this test only bites
    // where size_t is 32 bits, capping the raster near 2 GB.
    if (bytes < 0 || quint64(bytes) > std::numeric_limits<size_t>::max() / 2)
        return Result<Picture>::failure(
            QStringLiteral("A picture of %1 x %2 pixels cannot be held in memory.").arg(width).arg(height));
    try {
        Picture picture;
        picture.m_bgr.resize(size_t(bytes));
        picture.m_width = width;
        picture.m_height = height;
        if (withAlpha)
            picture.m_alpha.assign(size_t(bytes / 3), 255);
        return picture;
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(
            QStringLiteral("Not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height));
    }
}

void Picture::setAlphaPlane(std::vector<uint8_t> alpha)
{
    // A plane of another size would make every later reader of alpha() run past its end; the
    // picture keeps the plane it had instead.
    if (!alpha.empty() && alpha.size() != size_t(m_width) * size_t(m_height)) {
        qWarning("Picture::setAlphaPlane: a plane of %zu bytes does not fit a %d x %d picture", alpha.size(), m_width,
                 m_height);
        return;
    }
    // A null picture accepts only an empty plane, which clears any alpha it holds.
    if (isNull() && !alpha.empty())
        return;
    m_alpha = std::move(alpha);
}

void Picture::addOpaqueAlpha()
{
    if (isNull() || hasAlpha())
        return;
    m_alpha.assign(size_t(m_width) * size_t(m_height), 255);
}

} // namespace orvelle
