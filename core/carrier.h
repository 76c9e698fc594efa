#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Hidden data in the least significant bits of a 24-bit raster.
//
// The carrier byte sequence runs row by row from the top, pixel by pixel from the left, and
// within a pixel blue, green, red. Bit b of hidden-stream byte n lives in carrier byte 8n+b.
// The stream is an 8-byte header (four zero bytes, then the signed 32-bit little-endian length)
// followed by the data bytes.
namespace orvelle {

struct RasterView
{
    uint8_t* data = nullptr;   // top row first
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next (may exceed width * bytesPerPixel)
    int bytesPerPixel = 3;     // 3: B,G,R; 4: B,G,R,X (the fourth byte is not part of the carrier)

    bool isNull() const { return data == nullptr || width <= 0 || height <= 0; }
    uint8_t* row(int y) const { return data + y * stride; }
};

// Capacity in data bytes: trunc(3*W*H / 8) - 8, the product taken as a signed 32-bit integer.
// 0 when the view is null.
int32_t GetHiddenDataSpace(const RasterView& view);

// Writes the header and count bytes. Stops silently at the end of the carrier (callers check the
// capacity first). Returns count, or 0 for a null view.
int32_t WriteHiddenData(const RasterView& view, const uint8_t* data, int32_t count);

// Reads up to maxlen data bytes into buffer (which may be null with maxlen 0: a length query
// that touches only the first pixels). Returns N when the header is valid (bytes 0-3 zero and
// N < 3*W*H; N may be negative), else 0. Bytes of buffer beyond those stored are untouched.
int32_t ReadHiddenData(const RasterView& view, uint8_t* buffer, int32_t maxlen);

// Stream bytes [first, first + count) straight from the carrier (stream bytes 0-7 are the
// header), without the header check. For callers that extract the hidden data while the lower
// rows of a picture are still being decoded: only the rows that hold those bytes are read.
// Returns how many bytes were stored (fewer when the carrier ends first).
int64_t ReadStreamBytes(const RasterView& view, int64_t first, uint8_t* out, int64_t count);

// The hidden bytes as a reader takes them: the header's N bytes, but never more than the carrier
// can hold. The header only has to claim less than 3*W*H, eight times the capacity, so a reader
// that sized its buffers by the claim could be made to set aside and decipher gigabytes for a
// picture that holds a fraction of that. Empty when the header is invalid or N <= 0.
QByteArray ExtractHiddenData(const RasterView& view);

int32_t WriteHiddenText(const RasterView& view, const QByteArray& text);
// The N hidden bytes; empty when N <= 0.
QByteArray ReadHiddenText(const RasterView& view);
// Makes the whole capacity read as zero bits and the header valid with N = 0.
void ClearHiddenText(const RasterView& view);

// Rows [firstRow, endRow) as ClearHiddenText followed by WriteHiddenData(view, data, count) leave
// them; no other row is read or written. A caller can so write the hidden stream a band of rows at
// a time, in any order, and hand the rows already final to another thread (the PNG writer) while
// the rest of the stream is still being made. data needs only the stream bytes those rows carry:
// the data bytes [max(0, 3*W*firstRow / 8 - 8), 3*W*endRow / 8 - 7), the ones cut by the band's
// edges included.
void WriteHiddenRows(const RasterView& view, const uint8_t* data, int32_t count, int firstRow, int endRow);

} // namespace orvelle
