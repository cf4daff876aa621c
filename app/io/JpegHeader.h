#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class QIODevice;

namespace kelvora {

// What a JPEG file's markers before its image data say, read without decoding anything.
struct JpegHeader {
    // The frame's size as stored (before any EXIF orientation).
    QSize size;
    // The EXIF PixelXDimension × PixelYDimension, when recorded: an editor that changed the image
    // but kept the camera's EXIF leaves it differing from `size`.
    QSize exif_pixel_size;
    // The small JPEG a camera embeds in its EXIF block (IFD1), empty when there is none.
    QByteArray thumbnail;
    // Where the first scan's data starts, counted from where the reading started.
    qint64 scan_offset = 0;
};

// Reads the markers from the device's current position up to the first scan. Nothing when the
// data is not a JPEG or its markers are cut off or malformed; a broken EXIF block only means no
// thumbnail. Offsets inside EXIF are bounds-checked: a hostile file cannot make this read outside
// the segment or loop.
std::optional<JpegHeader> read_jpeg_header(QIODevice& device);

// Whether the file's last bytes, after `scan_offset`, hold the end-of-image marker: cheap evidence
// that a JPEG was not cut off (entropy-coded data never contains that marker).
bool jpeg_ends_complete(QIODevice& device, qint64 scan_offset);

}  // namespace kelvora
