#include "x11_capture.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

// One colour channel of a pixel, scaled to eight bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long most = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / most);
}

void copy_rows(const XImage& image, std::uint32_t width, std::uint32_t rows, std::uint8_t* pixels) {
  const bool native = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                      image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                      image.blue_mask == 0xFF;
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = pixels + std::size_t{y} * width * 4;
    if (native) {
      std::memcpy(row, image.data + std::size_t{y} * image.bytes_per_line,
                  std::size_t{static_cast<std::uint32_t>(image.width)} * 4);
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), x, static_cast<int>(y));
      row[x * 4] = channel(pixel, image.blue_mask);
      row[x * 4 + 1] = channel(pixel, image.green_mask);
      row[x * 4 + 2] = channel(pixel, image.red_mask);
    }
  }
}

// The window's picture through the shared segment, copied into `pixels`;
// false when it could not be read that way (no segment, the window gone),
// and the socket must serve.
bool read_shared(Display* display, XShmSegmentInfo& segment, Window window,
                 const XWindowAttributes& attributes, std::uint32_t columns, std::uint32_t rows,
                 std::uint32_t width, std::uint8_t* pixels) {
  const Image image(XShmCreateImage(display, attributes.visual,
                                    static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                                    &segment, columns, rows));
  if (!image) return false;
  // The segment's memory is never the image's to free.
  const auto keep_memory = [&] { image->data = nullptr; };
  if (std::size_t(image->bytes_per_line) * rows > CaptureMemory::kept_bytes) {
    keep_memory();
    return false;
  }
  image->data = segment.shmaddr;
  const bool read = XShmGetImage(display, window, image.get(), 0, 0, AllPlanes);
  const bool usable = !failed_by_answer(display) && read;
  if (usable) copy_rows(*image, width, rows, pixels);
  keep_memory();
  return usable;
}

}  // namespace

CaptureMemory::CaptureMemory(Display* display) {
  if (!display || !XShmQueryExtension(display)) return;
  segment_ = std::make_unique<XShmSegmentInfo>();
  segment_->shmid = shmget(IPC_PRIVATE, kept_bytes, IPC_CREAT | 0600);
  if (segment_->shmid < 0) {
    segment_.reset();
    return;
  }
  void* address = shmat(segment_->shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(segment_->shmid, IPC_RMID, nullptr);
    segment_.reset();
    return;
  }
  segment_->shmaddr = static_cast<char*>(address);
  segment_->readOnly = False;
  // A server on another machine cannot attach it: then nothing is shared.
  const bool attached = XShmAttach(display, segment_.get()) && !failed_since_last(display);
  shmctl(segment_->shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(segment_->shmaddr);
    segment_.reset();
  }
}

CaptureMemory::~CaptureMemory() {
  // The server lets go of it with the connection.
  if (segment_) shmdt(segment_->shmaddr);
}

void keep_window_contents(Display* display) {
  int event = 0, error = 0, major = 0, minor = 4;
  if (!display || !XCompositeQueryExtension(display, &event, &error) ||
      !XCompositeQueryVersion(display, &major, &minor))
    return;
  XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
  (void)failed_since_last(display);
}

std::expected<WindowCapture, CaptureFailure> capture_x11_window(Display* display,
                                                                CaptureMemory& memory,
                                                                Window window, std::uint32_t width,
                                                                std::uint32_t height) {
  if (!display) return std::unexpected(CaptureFailure::cannot_read);
  WindowCapture capture;
  try {
    capture.pixels.assign(std::size_t{width} * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CaptureFailure::cannot_prepare);
  }
  XWindowAttributes attributes{};
  const bool read = XGetWindowAttributes(display, window, &attributes);
  if (failed_by_answer(display) || !read || attributes.map_state != IsViewable) return capture;
  const auto columns = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(attributes.width));
  const auto rows = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(attributes.height));
  if (columns == 0 || rows == 0) return capture;
  XShmSegmentInfo* segment = memory.segment();
  if (!segment || !read_shared(display, *segment, window, attributes, columns, rows, width,
                               capture.pixels.data())) {
    const Image image(XGetImage(display, window, 0, 0, columns, rows, AllPlanes, ZPixmap));
    // Gone or unmapped since: the window was not drawn.
    if (failed_by_answer(display) || !image) return capture;
    copy_rows(*image, width, rows, capture.pixels.data());
  }
  capture.rows_read = rows;
  capture.rendered = true;
  return capture;
}

}  // namespace corvane::platform::linux_desktop
