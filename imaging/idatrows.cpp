#include "imaging/idatrows_internal.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvelle::imaging::detail {

namespace {

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};

// The five filters for B bytes a pixel, row r unfiltered in place over the unfiltered row above.
// Up, and the first pixel of each, run over whole rows in vector registers; the others carry a
// dependence from one pixel to the next.
template<int B>
bool unfilterRow(uint8_t filter, uint8_t* __restrict r, const uint8_t* __restrict above, size_t n)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + r[i - B]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            r[i] = uint8_t(r[i] + above[i]);
        return true;
    case 3:
        for (size_t i = 0; i < B; ++i)
            r[i] = uint8_t(r[i] + (above[i] >> 1));
        for (size_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + ((unsigned(r[i - B]) + unsigned(above[i])) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < B; ++i)
            r[i] = uint8_t(r[i] + above[i]);
        for (size_t i = B; i < n; ++i) {
            const int a = r[i - B], b = above[i], c = above[i - B];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            r[i] = uint8_t(r[i] + predicted);
        }
        return true;
    default:
        return false;
    }
}

template<int B>
void toBgr(const uint8_t* __restrict in, uint8_t* __restrict out, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[B * x + 2];
        out[3 * x + 1] = in[B * x + 1];
        out[3 * x + 2] = in[B * x];
    }
}

// RGBA to blue-green-red and the alpha plane apart, as the picture holds them.
void toBgrAndAlpha(const uint8_t* __restrict in, uint8_t* __restrict out, uint8_t* __restrict alpha, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[4 * x + 2];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x];
        alpha[x] = in[4 * x + 3];
    }
}

} // namespace

// The ring between the inflating thread and the calling one. Slot k of the stream's pieces (rows
// [k * rowsPerSlot, (k + 1) * rowsPerSlot)) goes to place k % slotCount; the inflating thread fills
// it once the caller has released every row of piece k - slotCount. The caller keeps its last
// unfiltered row (the next row's "above") unreleased, so no row is ever copied out of the ring.
struct IdatRowReader::Pipeline
{
    struct FreeRing
    {
        void operator()(uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeRing> ring; // left unset: every byte is inflated before it is read
    size_t slotBytes = 0;
    int rowsPerSlot = 0;
    int slotCount = 0;

    std::mutex mutex;
    std::condition_variable inflated; // the caller waits on it for rows
    std::condition_variable released; // the inflating thread waits on it for room
    int rowsInflated = 0;             // rows whose filtered bytes are whole in the ring
    int rowsReleased = 0;             // rows the caller is done with
    // What a waiting side waits for: it is woken only once that much is there, so that a thread
    // that waits sleeps through half the ring rather than being woken for every slot (each wake is
    // a system call, and on a virtual machine a costly one).
    int rowsWanted = 0;
    int releaseWanted = 0;
    bool ended = false; // the inflating thread has stopped: endOk says how
    bool endOk = false;
    bool stop = false; // the caller gives up; the inflating thread leaves
    bool callerWaiting = false;
    bool inflaterWaiting = false;

    int rowsSeen = 0; // the caller's copy of rowsInflated
    std::thread thread;
};

IdatRowReader::IdatRowReader(Threads threads, int rowsPerSlot, int slotCount)
    : threads_(threads), rowsPerSlot_(rowsPerSlot), slots_(slotCount)
{
}

IdatRowReader::~IdatRowReader()
{
    stopPipeline();
}

void IdatRowReader::stopPipeline() noexcept
{
    if (!pipeline_ || !pipeline_->thread.joinable())
        return;
    {
        std::lock_guard lock(pipeline_->mutex);
        pipeline_->stop = true;
        pipeline_->released.notify_one();
    }
    pipeline_->thread.join();
}

bool IdatRowReader::takes(int bitDepth, int colorType, int interlaceType)
{
    return bitDepth == 8 && (colorType == 2 || colorType == 6) && interlaceType == 0;
}

bool IdatRowReader::start(PngBlockSource* source, const uint8_t idatHeader[8], int width, int height, int colorType)
{
    if (std::memcmp(idatHeader + 4, kIdat, 4) != 0 || width <= 0 || height <= 0)
        return false;
    source_ = source;
    width_ = width;
    height_ = height;
    channels_ = colorType == 6 ? 4 : 3;
    rowBytes_ = size_t(width) * size_t(channels_);
    // Some libpng versions refuse an IDAT chunk longer than both their chunk allowance and the
    // picture's whole filtered size with Deflate's overhead: staying under both keeps every chunk
    // this reads one that libpng reads too.
    const uint64_t filtered = uint64_t(height) * (rowBytes_ + 1);
    const uint64_t withOverhead = filtered + 6 + 5 * (filtered / 32566 + 1);
    chunkLimit_ = uint32_t(std::min<uint64_t>(std::max<uint64_t>(kChunkMallocMax, withOverhead), 0x7fffffffu));
    chunkLeft_ = bigEndian32(idatHeader);
    if (chunkLeft_ > chunkLimit_)
        return false;
    crc_ = crc32_gzip_refl(0, kIdat, 4);

    // The zlib header: Deflate, a window of 256 bytes to 32 KB (libpng writes small pictures with
    // a small one), no preset dictionary. ISA-L is held to the header's window: a copy from further
    // back is refused, where zlib follows it only while it stays within the bytes of one call.
    uint8_t cmf = 0, flg = 0;
    if (!takeByte(cmf) || !takeByte(flg))
        return false;
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (unsigned(cmf) << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;

    inflater_ = std::make_unique<inflate_state>();
    isal_inflate_init(inflater_.get());
    inflater_->crc_flag = ISAL_ZLIB_NO_HDR_VER; // the Adler-32 after the data is checked
    inflater_->hist_bits = uint32_t(cmf >> 4) + 8;
    inflater_->avail_in = 0;
    above_.assign(rowBytes_, 0);
    rowsDone_ = 0;
    if (threads_ == Threads::Two)
        startPipeline();
    return true;
}

// Slots of about 128 KB of rows, at least eight of them: either thread can run ahead of the other
// by a few milliseconds of work (a loaded machine takes a thread off its core for that long), and
// a waiting thread is woken once half the ring is there. A large picture's ring is one 2 MB page
// where the system gives them on request: 256 separate faults on fresh pages would cost this
// virtual machine about 4 ms, on the inflating thread, which the whole read waits for. The ring
// is gone before a reveal's peak (the archive and the entry taken out of it): it does not raise it.
void IdatRowReader::startPipeline()
{
    auto pipeline = std::make_unique<Pipeline>();
    const size_t stride = rowBytes_ + 1;
    constexpr size_t kSlotBytes = 128 * 1024, kHugePage = size_t(2) << 20;
    pipeline->rowsPerSlot = rowsPerSlot_ > 0 ? rowsPerSlot_ : int(std::clamp<size_t>(kSlotBytes / stride, 1, 64));
    pipeline->rowsPerSlot = std::min(pipeline->rowsPerSlot, height_);
    pipeline->slotCount = std::max(2, slots_ > 0 ? slots_ : 8);
    pipeline->slotBytes = stride * size_t(pipeline->rowsPerSlot);
    size_t bytes = pipeline->slotBytes * size_t(pipeline->slotCount);
    const bool huge = slots_ == 0 && bytes <= kHugePage && stride * size_t(height_) >= 2 * kHugePage;
    if (huge) {
        pipeline->slotCount = int(kHugePage / pipeline->slotBytes);
        bytes = kHugePage;
    }
    void* ring = nullptr;
    if (posix_memalign(&ring, huge ? kHugePage : 64, bytes) != 0)
        throw std::bad_alloc();
    pipeline->ring.reset(static_cast<uint8_t*>(ring));
    if (huge)
        (void)madvise(ring, bytes, MADV_HUGEPAGE);
    pipeline_ = std::move(pipeline);
    try {
        pipeline_->thread = std::thread([this] { inflateAhead(); });
    } catch (const std::system_error&) {
        // No thread to spare: everything on the calling thread, as on one.
        pipeline_.reset();
    }
}

// The next chunk's CRC for the one just taken, then the next chunk, which must be IDAT.
bool IdatRowReader::nextChunk()
{
    uint8_t crc[4];
    uint8_t header[8];
    if (!source_->take(crc, 4) || bigEndian32(crc) != crc_ || !source_->take(header, 8))
        return false;
    if (std::memcmp(header + 4, kIdat, 4) != 0)
        return false;
    chunkLeft_ = bigEndian32(header);
    if (chunkLeft_ > chunkLimit_)
        return false;
    crc_ = crc32_gzip_refl(0, kIdat, 4);
    return true;
}

// Hands the inflater the compressed bytes waiting in the source's block, up to the end of the
// chunk, without copying them; they count in the chunk's CRC as they are handed over.
bool IdatRowReader::feed()
{
    while (chunkLeft_ == 0)
        if (!nextChunk())
            return false;
    if (!source_->fill())
        return false;
    const auto n = uint32_t(std::min<size_t>(chunkLeft_, source_->end - source_->position));
    auto* at = reinterpret_cast<uint8_t*>(source_->block.data() + source_->position);
    crc_ = crc32_gzip_refl(crc_, at, n);
    source_->position += n;
    chunkLeft_ -= n;
    inflater_->next_in = at;
    inflater_->avail_in = n;
    return true;
}

bool IdatRowReader::takeByte(uint8_t& byte)
{
    while (chunkLeft_ == 0)
        if (!nextChunk())
            return false;
    if (!source_->take(&byte, 1))
        return false;
    crc_ = crc32_gzip_refl(crc_, &byte, 1);
    --chunkLeft_;
    return true;
}

// ISA-L may hold decoded bytes of its own (when the output had too little room for a whole
// symbol's copy) and the end of the stream's bits: it is asked again before it is given more input,
// and more input only when it has made no progress without.
bool IdatRowReader::step(uint8_t* out, size_t size)
{
    inflate_state& z = *inflater_;
    z.next_out = out;
    z.avail_out = uint32_t(size);
    while (z.avail_out > 0 && z.block_state != ISAL_BLOCK_FINISH) {
        const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
        const auto stateBefore = z.block_state;
        if (isal_inflate(&z) < 0)
            return false;
        if (z.avail_in != inBefore || z.avail_out != outBefore || z.block_state != stateBefore)
            continue;
        if (z.avail_in > 0 || !feed())
            return false; // stuck with input in hand (never expected), or the IDAT chunks are done
    }
    return true;
}

bool IdatRowReader::inflateInto(uint8_t* out, size_t size)
{
    // A stream that ends before the rows do is short of image data.
    return step(out, size) && inflater_->avail_out == 0;
}

bool IdatRowReader::readBgrRows(uint8_t* out, int rows)
{
    return readRows(out, nullptr, rows);
}

// Unfilters `rows` consecutive filtered rows (each with its filter byte) in place over above, the
// unfiltered row before the first, and converts them into out and alpha; above is left on the
// last of them.
bool IdatRowReader::unfilterRun(uint8_t* filtered, int rows, const uint8_t*& above, uint8_t* out, uint8_t* alpha)
{
    const size_t stride = rowBytes_ + 1;
    for (int i = 0; i < rows; ++i) {
        uint8_t* row = filtered + stride * size_t(i);
        uint8_t* samples = row + 1;
        const bool known = channels_ == 3 ? unfilterRow<3>(row[0], samples, above, rowBytes_)
                                          : unfilterRow<4>(row[0], samples, above, rowBytes_);
        if (!known)
            return false;
        uint8_t* bgr = out + size_t(i) * 3 * size_t(width_);
        if (channels_ == 3)
            toBgr<3>(samples, bgr, size_t(width_));
        else if (alpha)
            toBgrAndAlpha(samples, bgr, alpha + size_t(i) * size_t(width_), size_t(width_));
        else
            toBgr<4>(samples, bgr, size_t(width_));
        above = samples;
    }
    return true;
}

bool IdatRowReader::readRows(uint8_t* out, uint8_t* alpha, int rows)
{
    if (!inflater_ || rows <= 0 || rows > height_ - rowsDone_)
        return false;
    if (pipeline_)
        return readPipelinedRows(out, alpha, rows);
    const size_t stride = rowBytes_ + 1;
    if (batch_.size() < stride * size_t(rows))
        batch_.resize(stride * size_t(rows));
    if (!inflateInto(batch_.data(), stride * size_t(rows)))
        return false;
    const uint8_t* above = above_.data();
    if (!unfilterRun(batch_.data(), rows, above, out, alpha))
        return false;
    std::memcpy(above_.data(), above, rowBytes_);
    rowsDone_ += rows;
    return true;
}

// The rows from the ring, a run within one slot at a time. Before it waits for rows, and before
// each run, the caller releases every row but its last unfiltered one, so the inflating thread
// always has slots to fill while the caller waits: with two slots or more, enough to reach the
// rows the caller waits for.
bool IdatRowReader::readPipelinedRows(uint8_t* out, uint8_t* alpha, int rows)
{
    Pipeline& p = *pipeline_;
    const size_t stride = rowBytes_ + 1;
    const auto rowAt = [&p, stride](int r) {
        return p.ring.get() + size_t(r / p.rowsPerSlot % p.slotCount) * p.slotBytes +
               size_t(r % p.rowsPerSlot) * stride;
    };
    const uint8_t* above = rowsDone_ == 0 ? above_.data() : rowAt(rowsDone_ - 1) + 1;
    for (int i = 0; i < rows;) {
        const int r = rowsDone_ + i;
        {
            std::unique_lock lock(p.mutex);
            if (r - 1 > p.rowsReleased) {
                p.rowsReleased = r - 1;
                if (p.inflaterWaiting && p.rowsReleased >= p.releaseWanted)
                    p.released.notify_one();
            }
            if (p.rowsInflated <= r && !p.ended) {
                // The inflating thread may be waiting for less than it asked to be woken for: it
                // must not wait for a caller that waits too.
                if (p.inflaterWaiting)
                    p.released.notify_one();
                p.rowsWanted =
                    std::min(height_, std::max(r + 1, r - r % p.rowsPerSlot + p.rowsPerSlot * (p.slotCount / 2)));
                p.callerWaiting = true;
                while (p.rowsInflated < p.rowsWanted && !p.ended)
                    p.inflated.wait(lock);
                p.callerWaiting = false;
            }
            p.rowsSeen = p.rowsInflated;
        }
        if (p.rowsSeen <= r)
            return false; // the inflating thread stopped on a fault before this row
        const int slotEnd = (r / p.rowsPerSlot + 1) * p.rowsPerSlot;
        const int n = std::min({slotEnd, p.rowsSeen, rowsDone_ + rows}) - r;
        if (!unfilterRun(rowAt(r), n, above, out + size_t(i) * 3 * size_t(width_),
                         alpha ? alpha + size_t(i) * size_t(width_) : nullptr))
            return false;
        i += n;
    }
    rowsDone_ += rows;
    return true;
}

// The inflating thread: every row into the ring, then the end of the stream and its checks.
void IdatRowReader::inflateAhead()
{
    Pipeline& p = *pipeline_;
    const size_t stride = rowBytes_ + 1;
    bool ok = true;
    for (int slot = 0, done = 0; done < height_; ++slot) {
        const int n = std::min(p.rowsPerSlot, height_ - done);
        {
            std::unique_lock lock(p.mutex);
            const int mustBeReleased = (slot - p.slotCount + 1) * p.rowsPerSlot;
            if (!p.stop && p.rowsReleased < mustBeReleased) {
                // Woken once half the ring is free again (or everything the caller can release).
                p.releaseWanted = std::min(mustBeReleased + p.rowsPerSlot * (p.slotCount / 2 - 1), height_ - 1);
                p.inflaterWaiting = true;
                while (!p.stop && p.rowsReleased < mustBeReleased)
                    p.released.wait(lock);
                p.inflaterWaiting = false;
            }
            if (p.stop)
                return;
        }
        ok = inflateInto(p.ring.get() + size_t(slot % p.slotCount) * p.slotBytes, stride * size_t(n));
        std::lock_guard lock(p.mutex);
        if (!ok)
            break;
        done += n;
        p.rowsInflated = done;
        if (p.callerWaiting && done >= p.rowsWanted)
            p.inflated.notify_one();
    }
    if (ok)
        ok = endOfStream();
    std::lock_guard lock(p.mutex);
    p.ended = true;
    p.endOk = ok;
    p.inflated.notify_one();
}

// Nothing may follow the last row but the end of the stream and its Adler-32; then the rest of
// the chunk the stream ends in, for its CRC.
bool IdatRowReader::endOfStream()
{
    uint8_t extra[64];
    if (!step(extra, sizeof extra) || inflater_->avail_out != sizeof extra
        || inflater_->block_state != ISAL_BLOCK_FINISH)
        return false;
    while (chunkLeft_ > 0) {
        if (!source_->fill())
            return false;
        const auto n = uint32_t(std::min<size_t>(chunkLeft_, source_->end - source_->position));
        crc_ = crc32_gzip_refl(crc_, reinterpret_cast<uint8_t*>(source_->block.data() + source_->position), n);
        source_->position += n;
        chunkLeft_ -= n;
    }
    uint8_t crc[4];
    return source_->take(crc, 4) && bigEndian32(crc) == crc_;
}

bool IdatRowReader::finish()
{
    if (!inflater_ || rowsDone_ != height_)
        return false;
    if (!pipeline_)
        return endOfStream();
    Pipeline& p = *pipeline_;
    bool ok = false;
    {
        std::unique_lock lock(p.mutex);
        p.rowsReleased = height_;
        if (p.inflaterWaiting)
            p.released.notify_one();
        while (!p.ended) {
            p.callerWaiting = true;
            p.inflated.wait(lock);
            p.callerWaiting = false;
        }
        ok = p.endOk;
    }
    p.thread.join();
    return ok;
}

} // namespace orvelle::imaging::detail
