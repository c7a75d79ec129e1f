/*
 * Lets several robots sing one piece together, coordinated only by the beacons they hear from each
 * other. set_listening() switches this on and off, follow() takes in a beacon, and conduct() is
 * the step that returns what to advertise and which part to sing at which beat. The state goes
 * from Idle to Listening, on to Conducting or Following, and back to Listening when a performance
 * ends. Handlers replace the state they were called for, so they return at once afterwards or
 * fetch it again.
 */
#include "gaitd/chorale/robot_chorale.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include "zorl/log.hpp"

namespace gaitd::chorale {
namespace {

constexpr std::string_view TARGET = "gaitd::chorale";
constexpr double REGISTER_LOW_HZ = 100.0;
constexpr double REGISTER_STEP_HZ = 525.0 / 255.0;
constexpr std::size_t MAX_SEATS = 4;
constexpr auto FORGET_AFTER = std::chrono::seconds(3);
constexpr auto LISTEN_BEFORE_CONDUCTING = std::chrono::milliseconds(1500);
constexpr double WAITING_BEAT_S = 1.5;
// The conductor's beat is heard a little late by everyone: sing slightly behind it.
constexpr double CONDUCTOR_LEAD_S = 0.125;
constexpr double CONDUCTOR_TAIL_BEATS = 2.0;
constexpr double FOLLOWER_TAIL_BEATS = 6.0;
// A beat this far behind the last one starts a new performance.
constexpr int RESTART_BEATS_BEHIND = 4;

bool same_beacon(const rpc::ChoraleBeacon& a, const rpc::ChoraleBeacon& b) {
  return a.piece == b.piece && a.beat == b.beat && a.voice_register == b.voice_register &&
         a.id == b.id && a.roster == b.roster;
}

// Now, when the age reaches back past what the clock holds.
zorl::Instant heard_at(zorl::Instant now, std::uint64_t age_us) {
  // The age comes in microseconds and is multiplied by 1000 below, so larger values would overflow
  // the nanosecond count.
  constexpr auto MAX_NS = std::numeric_limits<zorl::Duration::rep>::max();
  if (age_us > static_cast<std::uint64_t>(MAX_NS / 1000)) return now;
  zorl::Duration::rep at = 0;
  if (__builtin_sub_overflow(now.time_since_epoch().count(),
                             static_cast<zorl::Duration::rep>(age_us) * 1000, &at)) {
    return now;
  }
  return zorl::Instant(zorl::Duration(at));
}

}  // namespace

// Maps 100 to 625 Hz onto 0 to 255 and clamps what lies outside: 310 Hz is 210 / 2.0588 = 102
// steps. NaN needs its own answer because clamping does not remove it and converting it to an
// integer is undefined.
std::uint8_t register_byte(double hz) {
  const double steps = std::round((hz - REGISTER_LOW_HZ) / REGISTER_STEP_HZ);
  if (std::isnan(steps)) return 0;
  return static_cast<std::uint8_t>(std::clamp(steps, 0.0, 255.0));
}

std::uint16_t voice_id(std::uint32_t seed) {
  return static_cast<std::uint16_t>((seed * 0x9E3779B1u) >> 16);
}

// The part depends on the whole roster, because assign_parts looks at all registers together.
// Robots holding the same roster in the same order therefore work out matching parts without
// exchanging them. A robot not on the roster gets NO_PART.
std::uint8_t seat_of(std::uint16_t id, std::uint8_t voice_register,
                     std::span<const rpc::RosterSeat> roster) {
  const auto seat = std::ranges::find_if(roster, [&](const rpc::RosterSeat& s) {
    return s.id == id && s.voice_register == voice_register;
  });
  if (seat == roster.end()) return NO_PART;
  std::vector<double> registers;
  registers.reserve(roster.size());
  for (const auto& s : roster)
    registers.push_back(REGISTER_LOW_HZ + s.voice_register * REGISTER_STEP_HZ);
  return static_cast<std::uint8_t>(
      assign_parts(registers)[static_cast<std::size_t>(seat - roster.begin())]);
}

RobotChorale::RobotChorale(std::uint32_t seed, std::optional<Piece> preferred, double voice_hz,
                           zorl::Instant now)
    : id_(voice_id(seed)),
      register_(register_byte(voice_hz)),
      epoch_(now),
      preferred_(preferred),
      score_(default_piece()) {
  if (preferred_ && !piece_score(*preferred_)) {
    zorl::log::warn(TARGET, "ZORL_CHORALE_PIECE names a piece this build lacks; ignoring",
                    {{"piece", static_cast<unsigned>(*preferred_)}});
    preferred_.reset();
  }
  selected_ = preferred_;
}

// Time since construction, the scale shared by the beat clock, the conductor's start and the
// waiting beat.
double RobotChorale::seconds(zorl::Instant now) const {
  return std::chrono::duration<double>(now - epoch_).count();
}

void RobotChorale::load_piece(Piece piece, Score score) {
  current_piece_ = piece;
  score_ = std::move(score);
}

// Takes the tempo from score_, so load_piece must run first; otherwise the clock would get the
// period of the previous piece.
void RobotChorale::start_following(std::vector<rpc::RosterSeat> roster,
                                   std::optional<std::uint16_t> conductor,
                                   std::optional<std::uint8_t> last_raw_beat) {
  state_ = Following{BeatClock(seconds_per_beat(score_.bpm)), std::move(roster), conductor,
                     last_raw_beat};
}

void RobotChorale::set_listening(bool on, std::optional<std::uint8_t> piece, zorl::Instant now) {
  if (!on) {
    if (std::holds_alternative<Idle>(state_)) return;
    zorl::log::info(TARGET, "chorale: stopping");
    state_ = Idle{};
    heard_.clear();
    return;
  }
  // An unknown or absent piece falls back to the preferred one. This also runs when already
  // listening or singing, but it only affects the next performance this robot conducts.
  selected_ = piece && piece_score(*piece) ? piece : preferred_;
  if (!std::holds_alternative<Idle>(state_)) return;
  zorl::log::info(TARGET, "chorale: listening",
                  {{"register", static_cast<unsigned>(register_)}, {"id", id_}});
  state_ = Listening{now};
}

void RobotChorale::follow(const rpc::ChoraleHeard& heard, zorl::Instant now) {
  const rpc::ChoraleBeacon& beacon = heard.beacon;
  if (std::holds_alternative<Idle>(state_)) return;
  // A robot may hear its own beacon; taking it in would make it count itself as another singer.
  if (beacon.voice_register == register_ && beacon.id == id_) return;
  const zorl::Instant at = heard_at(now, heard.age_us);
  const auto known =
      std::ranges::find_if(heard_, [&](const Heard& h) { return h.beacon.id == beacon.id; });
  if (known != heard_.end()) {
    known->beacon = beacon;
    known->at = at;
  } else {
    zorl::log::info(TARGET, "chorale: another zorl",
                    {{"register", static_cast<unsigned>(beacon.voice_register)},
                     {"id", beacon.id},
                     {"from", heard.from}});
    heard_.push_back(Heard{beacon, at});
  }
  if (auto* following = std::get_if<Following>(&state_)) {
    follow_conductor(*following, beacon, at, now);
  }
}

void RobotChorale::follow_conductor(Following& following, const rpc::ChoraleBeacon& beacon,
                                    zorl::Instant heard_at, zorl::Instant now) {
  // Joining leaves the conductor open, and the first beacon that carries a piece fills it. Piece 0
  // marks a robot that is only waiting.
  if (!following.conductor && beacon.piece != 0) {
    following.conductor = beacon.id;
    zorl::log::info(TARGET, "chorale: following", {{"id", beacon.id}});
  }
  if (following.conductor != beacon.id || beacon.piece == 0) return;
  const double at = seconds(heard_at);
  // The difference is taken modulo 256 and read as signed, so a wrap is not mistaken for a
  // restart. From 250 to 2 it is -8, which is progress; from 10 to 2 it is 8, which is a new
  // performance.
  const bool fell_back =
      following.last_raw_beat &&
      static_cast<std::int8_t>(static_cast<std::uint8_t>(*following.last_raw_beat - beacon.beat)) >=
          RESTART_BEATS_BEHIND;
  if (beacon.piece != current_piece_ || fell_back) {
    auto score = piece_score(beacon.piece);
    if (!score) {
      zorl::log::info(TARGET, "chorale: unknown piece; leaving",
                      {{"piece", static_cast<unsigned>(beacon.piece)}});
      state_ = Listening{now};
      return;
    }
    zorl::log::info(TARGET, "chorale: the conductor started a new performance",
                    {{"piece", static_cast<unsigned>(beacon.piece)}});
    load_piece(beacon.piece, std::move(*score));
    start_following(beacon.roster, beacon.id, beacon.beat);
    // The clock is reached through state_ again because start_following has just put a new
    // Following there.
    std::get<Following>(state_).clock.observe(beacon.beat, at);
    return;
  }
  // Taken over before the check for a repeated beat, so a newly seated singer is noticed even when
  // the beat has not moved on.
  following.roster = beacon.roster;
  // A beat sent again arrives later than it fell, and observing it would pull the clock's offset
  // late.
  if (following.last_raw_beat == beacon.beat) return;
  following.last_raw_beat = beacon.beat;
  following.clock.observe(beacon.beat, at);
}

ChoraleStep RobotChorale::conduct(zorl::Instant now) {
  // Only the list of heard robots shrinks here. A follower that no longer hears its conductor
  // sings on by its own clock until the piece is over.
  std::erase_if(heard_, [&](const Heard& h) { return now - h.at >= FORGET_AFTER; });
  if (auto* listening = std::get_if<Listening>(&state_)) return listen(listening->since, now);
  if (auto* conducting = std::get_if<Conducting>(&state_)) return lead(*conducting, now);
  if (auto* following = std::get_if<Following>(&state_)) return sing_along(*following, now);
  ChoraleStep step;
  step.advertisement = advertise_if_changed(nullptr, false);
  return step;
}

ChoraleStep RobotChorale::listen(zorl::Instant since, zorl::Instant now) {
  for (const Heard& h : heard_) {
    if (h.beacon.piece == 0) continue;
    auto score = piece_score(h.beacon.piece);
    if (!score) continue;
    zorl::log::info(TARGET, "chorale: joining",
                    {{"piece", static_cast<unsigned>(h.beacon.piece)}, {"id", h.beacon.id}});
    load_piece(h.beacon.piece, std::move(*score));
    start_following(h.beacon.roster, std::nullopt, std::nullopt);
    // Runs the step again so that the new state answers at once. A fresh Following has no clock
    // samples and cannot end the performance, so the calls do not go round in circles.
    return conduct(now);
  }
  const bool lowest =
      std::ranges::all_of(heard_, [&](const Heard& h) { return id_ < h.beacon.id; });
  // The robot with the lowest id conducts, after listening for 1.5 s so that others can be heard
  // first. all_of is true for an empty list, hence the separate check: nobody conducts alone.
  if (!heard_.empty() && lowest && now - since >= LISTEN_BEFORE_CONDUCTING) {
    std::vector<rpc::RosterSeat> roster{{register_, id_}};
    for (const Heard& h : heard_) {
      if (roster.size() == MAX_SEATS) break;
      roster.push_back({h.beacon.voice_register, h.beacon.id});
    }
    // Draws a piece from 1 to 3 by the time: at 2.5 s, 2492.5 is floored to 2492, which leaves 2
    // when divided by 3 and so gives piece 3.
    const auto drawn =
        static_cast<Piece>(static_cast<std::uint64_t>(std::floor(seconds(now) * 997.0)) % 3 + 1);
    const Piece piece = selected_.value_or(drawn);
    if (auto score = piece_score(piece)) {
      load_piece(piece, std::move(*score));
      zorl::log::info(TARGET, "chorale: conducting",
                      {{"seats", roster.size()}, {"piece", static_cast<unsigned>(piece)}});
      state_ =
          Conducting{std::nullopt, seconds_per_beat(score_.bpm), seconds(now), std::move(roster)};
      return conduct(now);
    }
  }
  ChoraleStep step;
  const rpc::ChoraleBeacon waiting = waiting_beacon(now);
  step.advertisement = advertise_if_changed(&waiting, true);
  step.voices = static_cast<std::uint32_t>(heard_.size());
  return step;
}

ChoraleStep RobotChorale::lead(Conducting& conducting, zorl::Instant now) {
  for (const Heard& h : heard_) {
    if (conducting.roster.size() >= MAX_SEATS) break;
    const bool seated = std::ranges::any_of(conducting.roster, [&](const rpc::RosterSeat& s) {
      return s.id == h.beacon.id && s.voice_register == h.beacon.voice_register;
    });
    if (seated) continue;
    zorl::log::info(TARGET, "chorale: seating a new voice", {{"id", h.beacon.id}});
    conducting.roster.push_back({h.beacon.voice_register, h.beacon.id});
  }
  const double elapsed = seconds(now) - conducting.start;
  const auto beat =
      static_cast<std::uint64_t>(std::floor(std::max(elapsed, 0.0) / conducting.period));
  // Keeps the advertised beat from going back, which followers could take for a restart.
  conducting.last_beat = std::max(conducting.last_beat.value_or(0), beat);
  // The conductor sings 0.125 s behind the beat it advertises. With a period of 0.5 s, 10.125 s
  // after the start is position 20.
  const double position = (elapsed - CONDUCTOR_LEAD_S) / conducting.period;
  if (position > score_length_beats(score_) + CONDUCTOR_TAIL_BEATS) {
    zorl::log::info(TARGET, "chorale: the performance ended",
                    {{"piece", static_cast<unsigned>(current_piece_)}});
    // Listening starts over at `now`, so this robot cannot conduct again within the same step.
    state_ = Listening{now};
    return conduct(now);
  }
  ChoraleStep step;
  leading_.piece = current_piece_;
  leading_.beat = static_cast<std::uint8_t>(*conducting.last_beat % 256);
  leading_.voice_register = register_;
  leading_.id = id_;
  leading_.roster = conducting.roster;
  step.advertisement = advertise_if_changed(&leading_, true);
  step.part = seat_of(id_, register_, conducting.roster);
  step.beats = step.part == NO_PART ? 0.0 : position;
  step.voices = voices_among(conducting.roster);
  return step;
}

ChoraleStep RobotChorale::sing_along(Following& following, zorl::Instant now) {
  const auto& clock = following.clock;
  std::optional<double> position;
  // Four samples are needed before singing, so that one late beacon does not set the position
  // alone. Until then the robot goes on advertising that it is waiting.
  if (clock.samples().size() > 3 && clock.offset()) {
    position = (seconds(now) - *clock.offset()) / clock.period();
    if (*position > score_length_beats(score_) + FOLLOWER_TAIL_BEATS) {
      zorl::log::info(TARGET, "chorale: the performance ended");
      state_ = Listening{now};
      return conduct(now);
    }
  }
  ChoraleStep step;
  const rpc::ChoraleBeacon waiting = waiting_beacon(now);
  step.advertisement = advertise_if_changed(&waiting, true);
  if (position) {
    step.part = seat_of(id_, register_, following.roster);
    if (step.part != NO_PART) step.beats = *position;
  }
  step.voices = voices_among(following.roster);
  step.joining = step.part == NO_PART;
  return step;
}

rpc::ChoraleBeacon RobotChorale::waiting_beacon(zorl::Instant now) const {
  // The beat moves on every 1.5 s, which makes the beacon differ and be advertised again, well
  // within the 3 s after which others forget a silent robot.
  const auto beat = static_cast<std::uint64_t>(std::floor(seconds(now) / WAITING_BEAT_S));
  return rpc::ChoraleBeacon{0, static_cast<std::uint8_t>(beat % 256), register_, id_, {}};
}

bool RobotChorale::is_heard(std::uint16_t id) const {
  return std::ranges::any_of(heard_, [&](const Heard& h) { return h.beacon.id == id; });
}

// Counts this robot and the seats whose robots were heard lately, so a singer that fell silent
// drops out of the number while keeping its seat.
std::uint32_t RobotChorale::voices_among(std::span<const rpc::RosterSeat> roster) const {
  return static_cast<std::uint32_t>(std::ranges::count_if(
      roster, [&](const rpc::RosterSeat& s) { return s.id == id_ || is_heard(s.id); }));
}

// Returns null when nothing differs from the last advertisement. Otherwise the pointer leads to a
// member that the next change overwrites, so the caller must use it before the next step. The
// first call has nothing to compare with and returns an advertisement even when idle.
const rpc::ChoraleAdvertise* RobotChorale::advertise_if_changed(const rpc::ChoraleBeacon* beacon,
                                                                bool listening) {
  const bool same_beacon_as_last = (beacon != nullptr) == advert_.beacon.has_value() &&
                                   (beacon == nullptr || same_beacon(*beacon, *advert_.beacon));
  if (advertised_ && same_beacon_as_last && listening == advert_.listening) return nullptr;
  advertised_ = true;
  if (beacon == nullptr) {
    advert_.beacon.reset();
  } else if (advert_.beacon) {
    *advert_.beacon = *beacon;
  } else {
    advert_.beacon = *beacon;
  }
  advert_.listening = listening;
  return &advert_;
}

}  // namespace gaitd::chorale
