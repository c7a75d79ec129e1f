#include "testing/dynamixel_emulator.hpp"

#include <termios.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "testing/pty_peer.hpp"

namespace testing {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Registers = std::array<std::uint8_t, 256>;

constexpr std::uint8_t BROADCAST = 0xFE;
constexpr std::uint8_t STATUS = 0x55;
constexpr std::uint8_t ACCESS_ERROR = 0x07;
constexpr std::uint8_t INSTRUCTION_ERROR = 0x02;

constexpr std::array<std::uint32_t, 7> BAUD_BY_REGISTER = {
    9'600, 57'600, 115'200, 1'000'000, 2'000'000, 3'000'000, 4'000'000};

std::uint16_t crc(std::span<const std::uint8_t> bytes) {
  std::uint16_t c = 0;
  for (std::uint8_t b : bytes) {
    c ^= static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit) {
      c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    }
  }
  return c;
}

void put_le(Registers& regs, std::uint16_t address, std::size_t width, std::int64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    regs[address + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

std::int64_t get_le(const Registers& regs, std::uint16_t address, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{regs[address + i]} << (8 * i);
  if (width == 1) return static_cast<std::int64_t>(v);
  if (width == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

// Instruction and parameters with FD after every FF FF FD.
Bytes stuffed(const Bytes& body) {
  Bytes out;
  for (std::uint8_t b : body) {
    out.push_back(b);
    const std::size_t n = out.size();
    if (n >= 3 && out[n - 3] == 0xFF && out[n - 2] == 0xFF && out[n - 1] == 0xFD) {
      out.push_back(0xFD);
    }
  }
  return out;
}

Bytes unstuffed(std::span<const std::uint8_t> wire) {
  Bytes out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (i >= 3 && wire[i] == 0xFD && wire[i - 1] == 0xFD && wire[i - 2] == 0xFF &&
        wire[i - 3] == 0xFF) {
      continue;
    }
    out.push_back(wire[i]);
  }
  return out;
}

Bytes frame(std::uint8_t id, const Bytes& body) {
  const Bytes b = stuffed(body);
  const std::size_t length = b.size() + 2;
  Bytes out;
  out.reserve(length + 7);
  for (std::uint8_t h :
       {std::uint8_t{0xFF}, std::uint8_t{0xFF}, std::uint8_t{0xFD}, std::uint8_t{0x00}, id,
        static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)}) {
    out.push_back(h);
  }
  for (std::uint8_t x : b) out.push_back(x);
  const std::uint16_t c = crc(out);
  out.push_back(static_cast<std::uint8_t>(c & 0xFF));
  out.push_back(static_cast<std::uint8_t>(c >> 8));
  return out;
}

std::uint16_t u16(const Bytes& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

struct Device {
  Registers regs{};
  bool silent = false;
  std::uint8_t error = 0;
  bool returns_from_reboot = true;
  bool gone = false;                                   // rebooted and never came back
  std::map<std::uint16_t, std::uint8_t> write_errors;  // by register address

  std::uint32_t baud() const {
    const std::uint8_t v = regs[8];
    return v < BAUD_BY_REGISTER.size() ? BAUD_BY_REGISTER[v] : 0;
  }
};

Device xl330(std::uint8_t id) {
  Device d;
  put_le(d.regs, 0, 2, DynamixelEmulator::XL330_MODEL);
  d.regs[6] = 52;  // firmware version
  d.regs[7] = id;
  d.regs[8] = 1;    // 57,600 baud
  d.regs[9] = 250;  // return delay 500 µs
  d.regs[62] = 140;
  d.regs[63] = 52;
  put_le(d.regs, 84, 2, 400);
  put_le(d.regs, 132, 4, 2048);
  put_le(d.regs, 144, 2, 50);
  d.regs[146] = 30;
  return d;
}

Device robot_joint(std::uint8_t id) {
  Device d = xl330(id);
  d.regs[8] = 3;
  d.regs[9] = 0;
  d.regs[62] = 255;
  put_le(d.regs, 20, 4, id == 13 || id == 23 ? -512 : 0);
  put_le(d.regs, 144, 2, 74);
  d.regs[146] = 35;
  return d;
}

std::uint32_t baud_of_speed(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9'600;
    case B57600:
      return 57'600;
    case B115200:
      return 115'200;
    case B1000000:
      return 1'000'000;
    case B2000000:
      return 2'000'000;
    case B3000000:
      return 3'000'000;
    case B4000000:
      return 4'000'000;
    default:
      return 0;
  }
}

}  // namespace

struct DynamixelEmulator::Impl {
  // Raw from the start, at the robot's rate; the host sets its own later.
  Impl() : pty(B1000000) {
    for (std::uint8_t first : {10, 20, 30}) {
      for (std::uint8_t id = first; id < first + 5; ++id) devices[id] = robot_joint(id);
    }
    Device imu = robot_joint(IMU_ID);
    put_le(imu.regs, 20, 4, 0);
    devices[IMU_ID] = imu;
    pty.serve([this](std::span<const std::uint8_t> bytes) { take(bytes); });
  }

  ~Impl() { pty.stop(); }

  std::uint32_t host_baud() const {
    termios tio{};
    if (::tcgetattr(pty.slave(), &tio) != 0) return 0;
    return baud_of_speed(::cfgetospeed(&tio));
  }

  Device& device(std::uint8_t id) {
    auto it = devices.find(id);
    if (it == devices.end()) throw std::out_of_range("no device " + std::to_string(id));
    return it->second;
  }

  void take(std::span<const std::uint8_t> bytes) {
    const std::uint32_t baud = host_baud();
    input.insert(input.end(), bytes.begin(), bytes.end());
    while (auto request = next_packet(input)) handle(*request, baud);
  }

  struct Packet {
    Bytes wire;
    std::uint8_t id;
    std::uint8_t instruction;
    Bytes params;
  };

  // Drops bytes up to the next header whose packet's CRC holds.
  static std::optional<Packet> next_packet(Bytes& in) {
    for (;;) {
      auto at = std::search(in.begin(), in.end(), HEADER.begin(), HEADER.end());
      // A header cut off by the end of a read may be completed by the next.
      if (at == in.end()) at = in.size() < HEADER.size() ? in.begin() : in.end() - 3;
      in.erase(in.begin(), at);
      if (in.size() < 10) return std::nullopt;
      const std::size_t total = 7 + u16(in, 5);
      if (u16(in, 5) < 3) {
        in.erase(in.begin());
        continue;
      }
      if (in.size() < total) return std::nullopt;
      const Bytes wire(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
      if (crc(std::span(wire).first(total - 2)) != u16(wire, total - 2)) {
        in.erase(in.begin());
        continue;
      }
      in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
      const Bytes body = unstuffed(std::span(wire).subspan(7, total - 9));
      return Packet{wire, wire[4], body[0], Bytes(body.begin() + 1, body.end())};
    }
  }

  void send(const Bytes& bytes) { pty.write(bytes); }

  // A device hears a request only at its own rate, and not while silenced.
  Device* listening(std::uint8_t id, std::uint32_t baud) {
    auto it = devices.find(id);
    if (it == devices.end()) return nullptr;
    Device& d = it->second;
    if (d.silent || d.gone || d.baud() != baud) return nullptr;
    return &d;
  }

  static Bytes status_body(std::uint8_t error, std::span<const std::uint8_t> data) {
    Bytes body = {STATUS, error};
    body.insert(body.end(), data.begin(), data.end());
    return body;
  }

  Bytes read_data(const Device& d, std::uint16_t address, std::uint16_t length,
                  std::uint8_t& error) {
    if (address + length > d.regs.size()) {
      error = ACCESS_ERROR;
      return {};
    }
    return Bytes(d.regs.begin() + address, d.regs.begin() + address + length);
  }

  void handle(const Packet& request, std::uint32_t baud) {
    std::lock_guard lock(mutex);
    log.push_back({baud, request.id, request.instruction, request.params});
    if (echo) send(request.wire);
    if (request.id == BROADCAST) {
      broadcast(request, baud);
      return;
    }
    Device* d = listening(request.id, baud);
    if (d == nullptr) return;
    const Bytes& p = request.params;
    std::uint8_t error = d->error;
    const bool refused = (error & 0x7F) != 0;
    Bytes data;
    std::optional<std::uint8_t> new_id;
    switch (request.instruction) {
      case 0x01:  // ping
        data = {d->regs[0], d->regs[1], d->regs[6]};
        break;
      case 0x02:  // read
        if (p.size() != 4) {
          error = INSTRUCTION_ERROR;
          break;
        }
        data = read_data(*d, u16(p, 0), u16(p, 2), error);
        break;
      case 0x03: {  // write
        if (p.size() < 3 || u16(p, 0) + p.size() - 2 > d->regs.size()) {
          error = ACCESS_ERROR;
          break;
        }
        const std::uint16_t address = u16(p, 0);
        for (const auto& [at, code] : d->write_errors) {
          if (at >= address && at < address + p.size() - 2) error = code;
        }
        if (refused || error != d->error) break;
        std::copy(p.begin() + 2, p.end(), d->regs.begin() + address);
        if (address <= 7 && address + p.size() - 2 > 7) new_id = d->regs[7];
        break;
      }
      case 0x08:  // reboot
        if (!d->returns_from_reboot) d->gone = true;
        break;
      default:
        error = INSTRUCTION_ERROR;
        break;
    }
    // The reply goes out at the old ID and rate (the line carries it as sent);
    // a new ID or rate holds from the next request on.
    send(frame(request.id, status_body(error, data)));
    if (new_id && *new_id != request.id) {
      Device moved = *d;
      devices.erase(request.id);
      devices[*new_id] = moved;
    }
  }

  void broadcast(const Packet& request, std::uint32_t baud) {
    const Bytes& p = request.params;
    if (request.instruction == 0x83) {  // sync write
      if (p.size() < 4) return;
      const std::uint16_t address = u16(p, 0);
      const std::uint16_t width = u16(p, 2);
      for (std::size_t at = 4; width > 0 && at + 1 + width <= p.size(); at += 1 + width) {
        Device* d = listening(p[at], baud);
        if (d == nullptr || address + width > d->regs.size()) continue;
        std::copy(p.begin() + static_cast<std::ptrdiff_t>(at + 1),
                  p.begin() + static_cast<std::ptrdiff_t>(at + 1 + width),
                  d->regs.begin() + address);
      }
      return;
    }
    if (request.instruction != 0x82 && request.instruction != 0x8A) return;
    if (p.size() < 4) return;
    const std::uint16_t address = u16(p, 0);
    const std::uint16_t length = u16(p, 2);
    if (request.instruction == 0x82) {  // sync read: one status per device, in request order
      for (std::size_t i = 4; i < p.size(); ++i) {
        Device* d = listening(p[i], baud);
        if (d == nullptr) continue;
        std::uint8_t error = d->error;
        const Bytes data = read_data(*d, address, length, error);
        send(frame(p[i], status_body(error, data)));
      }
      return;
    }
    // Fast sync read: one status from the broadcast ID, a part per device
    // (error, ID, data, CRC of the part), the packet's CRC closing the last.
    Bytes body = {STATUS};
    bool any = false;
    for (std::size_t i = 4; i < p.size(); ++i) {
      Device* d = listening(p[i], baud);
      if (d == nullptr) continue;
      if (any) {
        const std::uint16_t c = crc(std::span(body).subspan(body.size() - length - 2));
        body.push_back(static_cast<std::uint8_t>(c & 0xFF));
        body.push_back(static_cast<std::uint8_t>(c >> 8));
      }
      std::uint8_t error = d->error;
      Bytes data = read_data(*d, address, length, error);
      data.resize(length);
      body.push_back(error);
      body.push_back(p[i]);
      body.insert(body.end(), data.begin(), data.end());
      any = true;
    }
    if (any) send(frame(BROADCAST, body));
  }

  static constexpr std::array<std::uint8_t, 4> HEADER = {0xFF, 0xFF, 0xFD, 0x00};

  PtyPeer pty;
  Bytes input;  // of the serving thread
  mutable std::mutex mutex;
  std::map<std::uint8_t, Device> devices;
  std::vector<Request> log;
  bool echo = false;
};

DynamixelEmulator::DynamixelEmulator() : impl_(std::make_unique<Impl>()) {}
DynamixelEmulator::~DynamixelEmulator() = default;

const std::string& DynamixelEmulator::path() const {
  return impl_->pty.path();
}

std::uint32_t DynamixelEmulator::host_baud() const {
  return impl_->host_baud();
}

void DynamixelEmulator::add_factory_servo(std::uint32_t baud) {
  std::lock_guard lock(impl_->mutex);
  Device d = xl330(FACTORY_ID);
  const auto it = std::find(BAUD_BY_REGISTER.begin(), BAUD_BY_REGISTER.end(), baud);
  if (it == BAUD_BY_REGISTER.end()) throw std::invalid_argument("no such baud rate");
  d.regs[8] = static_cast<std::uint8_t>(it - BAUD_BY_REGISTER.begin());
  impl_->devices[FACTORY_ID] = d;
}

void DynamixelEmulator::remove(std::uint8_t id) {
  std::lock_guard lock(impl_->mutex);
  impl_->devices.erase(id);
}

bool DynamixelEmulator::present(std::uint8_t id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->devices.contains(id);
}

std::uint32_t DynamixelEmulator::baud_of(std::uint8_t id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device(id).baud();
}

void DynamixelEmulator::set_registers(std::uint8_t id, std::uint16_t address,
                                      std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  Device& d = impl_->device(id);
  std::copy(bytes.begin(), bytes.end(), d.regs.begin() + address);
}

std::vector<std::uint8_t> DynamixelEmulator::registers(std::uint8_t id, std::uint16_t address,
                                                       std::size_t length) const {
  std::lock_guard lock(impl_->mutex);
  const Device& d = impl_->device(id);
  return Bytes(d.regs.begin() + address, d.regs.begin() + address + length);
}

void DynamixelEmulator::set_value(std::uint8_t id, std::uint16_t address, std::size_t width,
                                  std::int64_t value) {
  std::lock_guard lock(impl_->mutex);
  put_le(impl_->device(id).regs, address, width, value);
}

std::int64_t DynamixelEmulator::value(std::uint8_t id, std::uint16_t address,
                                      std::size_t width) const {
  std::lock_guard lock(impl_->mutex);
  return get_le(impl_->device(id).regs, address, width);
}

void DynamixelEmulator::set_imu_payload(const std::array<std::uint8_t, 12>& payload) {
  set_registers(IMU_ID, 124, payload);
}

void DynamixelEmulator::set_silent(std::uint8_t id, bool silent) {
  std::lock_guard lock(impl_->mutex);
  impl_->device(id).silent = silent;
}

void DynamixelEmulator::set_error(std::uint8_t id, std::uint8_t error) {
  std::lock_guard lock(impl_->mutex);
  impl_->device(id).error = error;
}

void DynamixelEmulator::set_write_error(std::uint8_t id, std::uint16_t address,
                                        std::uint8_t error) {
  std::lock_guard lock(impl_->mutex);
  impl_->device(id).write_errors[address] = error;
}

void DynamixelEmulator::set_returns_from_reboot(std::uint8_t id, bool returns) {
  std::lock_guard lock(impl_->mutex);
  impl_->device(id).returns_from_reboot = returns;
}

void DynamixelEmulator::set_echo(bool echo) {
  std::lock_guard lock(impl_->mutex);
  impl_->echo = echo;
}

std::vector<DynamixelEmulator::Request> DynamixelEmulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void DynamixelEmulator::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace testing
