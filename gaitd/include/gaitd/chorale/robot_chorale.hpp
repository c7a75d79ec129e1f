#pragma once
// This robot's seat among singing robots: it advertises itself, hears the
// others' beacons, and without any negotiation agrees with them on who
// conducts (the lowest id heard), which piece, who sits where (at most four
// seats) and, as a follower, when each beat falls by fitting a BeatClock to
// the conductor's beacons. One `conduct` per control tick says which part
// this robot sings at which beat, and which advertisement to send.
//
// Control thread only. Heard beacons are trusted for timing only: a piece
// this build lacks makes a follower leave, never fail. Logs under
// "gaitd::chorale".
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "gaitd/chorale/beat_clock.hpp"
#include "gaitd/chorale/pieces.hpp"
#include "gaitd/sound/score.hpp"
#include "gaitd/sound/sound_services.hpp"
#include "rpc/chorale_records.hpp"
#include "zorl/clock.hpp"

namespace gaitd::chorale {

// round((hz − 100) / (525 / 255)), halves away from zero, within 0..255; NaN
// gives 0. Byte r stands for 100 + r × 525 / 255 Hz.
std::uint8_t register_byte(double hz);
// The upper 16 bits of seed × 0x9E3779B1 (32-bit wrapping).
std::uint16_t voice_id(std::uint32_t seed);
// The part the seat (register, id) sings among the roster's voices, or NO_PART
// when it has no seat.
std::uint8_t seat_of(std::uint16_t id, std::uint8_t voice_register,
                     std::span<const rpc::RosterSeat> roster);

class RobotChorale final : public Chorale {
 public:
  // `preferred` is dropped with a warning when this build lacks it.
  RobotChorale(std::uint32_t seed, std::optional<Piece> preferred, double voice_hz,
               zorl::Instant now);

  void set_listening(bool on, std::optional<std::uint8_t> piece, zorl::Instant now) override;
  void follow(const rpc::ChoraleHeard& heard, zorl::Instant now) override;
  ChoraleStep conduct(zorl::Instant now) override;
  const Score& score() const override { return score_; }
  bool listening() const override { return !std::holds_alternative<Idle>(state_); }

  std::uint16_t id() const { return id_; }
  std::uint8_t voice_register() const { return register_; }
  Piece current_piece() const { return current_piece_; }
  bool conducting() const { return std::holds_alternative<Conducting>(state_); }
  bool following() const { return std::holds_alternative<Following>(state_); }

 private:
  struct Idle {};
  struct Listening {
    zorl::Instant since;
  };
  struct Conducting {
    std::optional<std::uint64_t> last_beat;
    double period = 1.0;
    double start = 0.0;  // seconds since the epoch at beat 0
    std::vector<rpc::RosterSeat> roster;
  };
  struct Following {
    BeatClock clock;
    std::vector<rpc::RosterSeat> roster;
    std::optional<std::uint16_t> conductor;
    std::optional<std::uint8_t> last_raw_beat;
  };
  struct Heard {
    rpc::ChoraleBeacon beacon;
    zorl::Instant at;
  };

  double seconds(zorl::Instant now) const;
  void load_piece(Piece piece, Score score);
  void start_following(std::vector<rpc::RosterSeat> roster, std::optional<std::uint16_t> conductor,
                       std::optional<std::uint8_t> last_raw_beat);
  void follow_conductor(Following& following, const rpc::ChoraleBeacon& beacon,
                        zorl::Instant heard_at, zorl::Instant now);
  ChoraleStep listen(zorl::Instant since, zorl::Instant now);
  ChoraleStep lead(Conducting& conducting, zorl::Instant now);
  ChoraleStep sing_along(Following& following, zorl::Instant now);
  rpc::ChoraleBeacon waiting_beacon(zorl::Instant now) const;
  std::uint32_t voices_among(std::span<const rpc::RosterSeat> roster) const;
  bool is_heard(std::uint16_t id) const;
  // The last advertisement, replaced in place when `beacon` (none: no
  // beacon) or `listening` differ from it; null when nothing changed.
  const rpc::ChoraleAdvertise* advertise_if_changed(const rpc::ChoraleBeacon* beacon,
                                                    bool listening);

  std::uint16_t id_;
  std::uint8_t register_;
  zorl::Instant epoch_;
  std::optional<Piece> preferred_;
  std::optional<Piece> selected_;
  Piece current_piece_ = 1;
  Score score_;
  std::variant<Idle, Listening, Conducting, Following> state_ = Idle{};
  std::vector<Heard> heard_;
  bool advertised_ = false;
  // Both filled in place, so a roster of the same size costs no allocation.
  rpc::ChoraleAdvertise advert_;
  rpc::ChoraleBeacon leading_;
};

}  // namespace gaitd::chorale
