/*
 * Turns the bytes of a MIDI file into a score of at most four voices. The header gives the ticks
 * per beat; FileReader then walks the chunks and, through a Cursor, collects notes, the first
 * tempo and the track names. parse_midi_score orders the parts from low to high, gives each a
 * voice and converts ticks to beats. A lone part is first split by pitch. The first read failure
 * ends the parse, while tempo changes and surplus voices only become warnings.
 */
#include "gaitd/chorale/midi_score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "zorl/utf8.hpp"
#include "zorl/white_space.hpp"

namespace gaitd::chorale {
namespace {

using Failure = std::unexpected<MidiError>;
template <class T>
using Read = std::expected<T, MidiError>;

constexpr std::uint32_t DEFAULT_TEMPO_US = 500'000;  // 120 bpm, as the file format says
constexpr std::size_t HEADER_BYTES = 14;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
constexpr double VELOCITY_PER_LEVEL = 100.0;

Failure truncated(std::size_t at) {
  return Failure(MidiError{MidiError::Kind::truncated, at});
}

// Does no bounds check: the caller must know that four bytes are there from `at` on.
std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool chunk_id_is(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
  return std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads forward through the whole data: an event that straddles the end of
// its chunk is read from the bytes after it, and only the end of the data
// stops a read.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  std::size_t at() const { return at_; }

  Read<std::uint8_t> peek() const {
    if (at_ >= bytes_.size()) return truncated(at_);
    return bytes_[at_];
  }

  Read<std::uint8_t> byte() {
    auto next = peek();
    if (next) ++at_;
    return next;
  }

  // A variable-length quantity: seven bits a byte, at most four bytes.
  Read<std::uint32_t> quantity() {
    // The bytes 0x83 0x60 give 3 << 7 | 0x60 = 480. A fourth byte with its top bit still set is
    // reported as truncated too.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      auto next = byte();
      if (!next) return Failure(next.error());
      value = value << 7 | (*next & 0x7Fu);
      if ((*next & 0x80u) == 0) return value;
    }
    return truncated(at_);
  }

  Read<std::span<const std::uint8_t>> take(std::size_t count) {
    // at_ never passes the end of the data, so the subtraction cannot wrap. On failure nothing is
    // consumed, and the error names the place where the block starts.
    if (count > bytes_.size() - at_) return truncated(at_);
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }

  Read<void> skip(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (auto next = byte(); !next) return Failure(next.error());
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
};

struct RecordedNote {
  std::size_t part = 0;  // the number of its (track, channel) pair
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

// A note that has started but not ended, kept under its channel and pitch until its end tick is
// known.
struct Pending {
  std::uint64_t start = 0;
  std::uint8_t velocity = 0;
};

// Chunk by chunk, the notes of every track and channel, the first tempo and
// the track names.
class FileReader {
 public:
  explicit FileReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Read<void> chunks(std::size_t first) {
    std::size_t at = first;
    // The length check below keeps `at` within the data, so this subtraction cannot wrap. Fewer
    // than eight bytes left at the end are ignored, and chunks other than MTrk are stepped over by
    // their length.
    while (bytes_.size() - at >= CHUNK_HEADER_BYTES) {
      const std::size_t data = at + CHUNK_HEADER_BYTES;
      const std::size_t length = big_endian_32(bytes_, at + 4);
      if (length > bytes_.size() - data) return truncated(data);
      if (chunk_id_is(bytes_, at, "MTrk")) {
        if (auto read = track(data, data + length); !read) return read;
      }
      at = data + length;
    }
    return {};
  }

  std::vector<RecordedNote>& notes() { return notes_; }
  std::size_t part_count() const { return parts_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  std::uint32_t tempo() const { return tempo_.value_or(DEFAULT_TEMPO_US); }
  std::vector<std::string>& warnings() { return warnings_; }

 private:
  Read<void> track(std::size_t begin, std::size_t end) {
    // Every MTrk chunk takes a number, even one without notes, so the same channel in two tracks
    // makes two parts.
    const std::size_t number = tracks_++;
    const std::size_t recorded_before = notes_.size();
    Cursor cursor(bytes_, begin);
    std::uint64_t tick = 0;
    std::uint8_t status = 0;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Pending> pending;  // (channel, note)
    std::optional<std::string> name;

    while (cursor.at() < end) {
      auto delta = cursor.quantity();
      if (!delta) return Failure(delta.error());
      tick += *delta;
      auto next = cursor.peek();
      if (!next) return Failure(next.error());
      // A byte without the top bit is already data under running status: it stays unread here and
      // the previous status applies again.
      if (*next & 0x80u) {
        status = *next;
        (void)cursor.byte();
      }
      const unsigned kind = status >> 4;
      if (kind == 0x8 || kind == 0x9) {
        auto note = cursor.byte();
        if (!note) return Failure(note.error());
        auto velocity = cursor.byte();
        if (!velocity) return Failure(velocity.error());
        const std::pair key(static_cast<std::uint8_t>(status & 0x0Fu),
                            static_cast<std::uint8_t>(*note & 0x7Fu));
        const auto found = pending.find(key);
        // A struck-again note ends the one still sounding.
        if (found != pending.end()) {
          complete(number, key, found->second, tick);
          pending.erase(found);
        }
        const std::uint8_t loudness = *velocity & 0x7Fu;
        // A note-on with velocity 0 counts as a note-off: it has ended the sounding note above and
        // starts nothing new.
        if (kind == 0x9 && loudness > 0) pending[key] = Pending{tick, loudness};
      } else if (kind == 0xA || kind == 0xB || kind == 0xE || kind == 0xC || kind == 0xD) {
        // Program change and channel pressure carry one data byte, the other three kinds two.
        // Skipping the wrong number would put every later event of the track out of step.
        if (auto skipped = cursor.skip(kind == 0xC || kind == 0xD ? 1 : 2); !skipped)
          return skipped;
      } else if (status == 0xF0 || status == 0xF7) {
        auto length = cursor.quantity();
        if (!length) return Failure(length.error());
        if (auto data = cursor.take(*length); !data) return Failure(data.error());
      } else if (status == 0xFF) {
        auto type = cursor.byte();
        if (!type) return Failure(type.error());
        auto length = cursor.quantity();
        if (!length) return Failure(length.error());
        auto data = cursor.take(*length);
        if (!data) return Failure(data.error());
        meta(*type, *data, name);
      }
    }
    // Notes still sounding when the track ends are closed at its last tick instead of being lost.
    for (const auto& [key, note] : pending) complete(number, key, note, tick);
    // A track that recorded no notes, such as one holding only the tempo, adds no name.
    if (notes_.size() > recorded_before) {
      names_.push_back(name.value_or(fmt::format("track {}", number + 1)));
    }
    return {};
  }

  void meta(std::uint8_t type, std::span<const std::uint8_t> data,
            std::optional<std::string>& name) {
    constexpr std::uint8_t TRACK_NAME = 0x03;
    constexpr std::uint8_t SET_TEMPO = 0x51;
    if (type == SET_TEMPO && data.size() == 3) {
      const std::uint32_t tempo =
          std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
      // The first tempo stays in force. One microsecond of difference is let pass: after 500000, a
      // tempo of 500001 gives no warning but 500002 does, and only once for the whole file.
      if (!tempo_) {
        tempo_ = tempo;
      } else if (!tempo_warned_ && (tempo > *tempo_ + 1 || *tempo_ > tempo + 1)) {
        warnings_.emplace_back("a tempo change (the whole piece is sung at the first tempo)");
        tempo_warned_ = true;
      }
    } else if (type == TRACK_NAME && !name) {
      const std::string text = zorl::replace_invalid_utf8(
          std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      // A name of nothing but white space leaves `name` unset, so a later name event in the track
      // can still supply it.
      if (const std::string_view trimmed = zorl::trim_white_space(text); !trimmed.empty()) {
        name = std::string(trimmed);
      }
    }
  }

  void complete(std::size_t track, std::pair<std::uint8_t, std::uint8_t> key, const Pending& note,
                std::uint64_t end) {
    // Drops notes without length, such as one struck twice on the same tick. This comes before the
    // part is numbered, so every part that exists has at least one note.
    if (note.start >= end) return;
    const std::size_t part = parts_.try_emplace({track, key.first}, parts_.size()).first->second;
    notes_.push_back({part, note.start, end, key.second, note.velocity});
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t tracks_ = 0;
  std::optional<std::uint32_t> tempo_;
  bool tempo_warned_ = false;
  std::vector<RecordedNote> notes_;
  std::map<std::pair<std::size_t, std::uint8_t>, std::size_t> parts_;  // (track, channel)
  std::vector<std::string> names_;
  std::vector<std::string> warnings_;
};

// One line of chords becomes up to four parts: at every onset the lowest note
// goes to part 0, the next to 1 and 2, the rest to 3. Returns the part count.
std::size_t split_by_pitch(std::vector<RecordedNote>& notes) {
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(
      order, {}, [&](std::size_t i) { return std::pair(notes[i].start, notes[i].pitch); });
  std::size_t parts = 1;
  // The rank starts again at 0 with each new start tick. Pitches 60, 64, 67, 72 and 76 struck
  // together get ranks 0 to 4, and the last is held to part 3. A higher part appears only beside
  // the lower ones, so no part number below the returned count is empty.
  for (std::size_t i = 0, rank = 0; i < order.size(); ++i) {
    rank = i > 0 && notes[order[i]].start == notes[order[i - 1]].start ? rank + 1 : 0;
    notes[order[i]].part = std::min<std::size_t>(rank, PART_COUNT - 1);
    parts = std::max(parts, notes[order[i]].part + 1);
  }
  return parts;
}

// The voice a track's name asks for; the first word found decides.
std::optional<VoicePart> voice_named(std::string_view name) {
  using enum VoicePart;
  // The order of this table decides, not the position in the name: "Alto and Tenor" gives tenor.
  constexpr std::array<std::pair<std::string_view, VoicePart>, 5> WORDS = {{
      {"soprano", soprano},
      {"tenor", tenor},
      {"alto", alto},
      {"bass", bass},
      {"sop", soprano},
  }};
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  for (const auto& [word, voice] : WORDS) {
    if (lower.find(word) != std::string::npos) return voice;
  }
  return std::nullopt;
}

}  // namespace

std::string MidiError::debug() const {
  switch (kind) {
    case Kind::not_midi:
      return "NotMidi";
    case Kind::truncated:
      return fmt::format("Truncated {{ at: {} }}", at);
    case Kind::smpte_timing:
      return "SmpteTiming";
    case Kind::no_notes:
      break;
  }
  return "NoNotes";
}

std::expected<MidiScore, MidiError> parse_midi_score(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < HEADER_BYTES || !chunk_id_is(bytes, 0, "MThd")) {
    return Failure(MidiError{MidiError::Kind::not_midi});
  }
  // The top bit of the division marks SMPTE timing, and as a signed 16-bit number such a value is
  // negative. A division of 0 passes this check and is raised to 1 below, because the ticks are
  // divided by it.
  const auto division = static_cast<std::int16_t>(bytes[12] << 8 | bytes[13]);
  if (division < 0) return Failure(MidiError{MidiError::Kind::smpte_timing});
  const double ticks_per_beat = std::max<std::int16_t>(division, 1);

  FileReader reader(bytes);
  // The header states its own length, so a longer header is skipped correctly. The sum is made in
  // 64 bits and held to the file size, which chunks() relies on for its first subtraction.
  const std::size_t first_chunk =
      std::min<std::uint64_t>(std::uint64_t{8} + big_endian_32(bytes, 4), bytes.size());
  if (auto read = reader.chunks(first_chunk); !read) return Failure(read.error());
  std::vector<RecordedNote>& notes = reader.notes();
  if (notes.empty()) return Failure(MidiError{MidiError::Kind::no_notes});

  const std::size_t parts = reader.part_count() == 1 ? split_by_pitch(notes) : reader.part_count();
  std::vector<double> pitch_sums(parts, 0.0);
  std::vector<std::size_t> counts(parts, 0);
  for (const RecordedNote& note : notes) {
    pitch_sums[note.part] += note.pitch;
    ++counts[note.part];
  }
  std::vector<std::size_t> low_to_high(parts);
  std::iota(low_to_high.begin(), low_to_high.end(), 0);
  std::ranges::stable_sort(low_to_high, {}, [&](std::size_t p) {
    // The mean pitch of the part. The count cannot be zero, since both ways of numbering parts
    // leave none without notes.
    return pitch_sums[p] / static_cast<double>(counts[p]);
  });
  if (parts > PART_COUNT) {
    reader.warnings().push_back(fmt::format(
        "{} voices past the first four (a zorl chorale has four parts)", parts - PART_COUNT));
    // Only the four lowest parts stay in the list. The others get no voice below, and their notes
    // are left out when the score is built.
    low_to_high.resize(PART_COUNT);
  }

  std::vector<std::optional<VoicePart>> voices(parts);
  std::array<bool, PART_COUNT> taken{};
  for (const std::size_t part : low_to_high) {
    if (part >= reader.names().size()) continue;
    const auto named = voice_named(reader.names()[part]);
    // Of two parts asking for the same voice the lower one gets it, and the other is placed by
    // pitch like an unnamed part.
    if (named && !taken[static_cast<std::size_t>(*named)]) {
      voices[part] = named;
      taken[static_cast<std::size_t>(*named)] = true;
    }
  }
  std::vector<VoicePart> by_pitch;
  // Each named part removes at most one voice from this list. The iterator below therefore stays
  // in range as long as parts_for_singers gives one distinct voice for each part kept.
  for (const VoicePart voice : parts_for_singers(low_to_high.size())) {
    if (!taken[static_cast<std::size_t>(voice)]) by_pitch.push_back(voice);
  }
  auto next_by_pitch = by_pitch.begin();
  for (const std::size_t part : low_to_high) {
    if (!voices[part]) voices[part] = *next_by_pitch++;
  }

  std::vector<ScoreNote> sung;
  sung.reserve(notes.size());
  for (const RecordedNote& note : notes) {
    if (!voices[note.part]) continue;  // a part past the first four
    // With 480 ticks per beat, a note from tick 960 to 1200 starts at beat 2.0 and lasts 0.5
    // beats. Velocity 100 is level 1.0 before clamping.
    sung.push_back({
        .start = static_cast<double>(note.start) / ticks_per_beat,
        .beats = static_cast<double>(note.end - note.start) / ticks_per_beat,
        .level = std::clamp(note.velocity / VELOCITY_PER_LEVEL, QUIETEST_LEVEL, LOUDEST_LEVEL),
        .pitch = note.pitch,
        .vowel = Vowel::ah,
        .part = *voices[note.part],
    });
  }
  // The tempo is in microseconds per beat, so 500000 gives 120 bpm. A file can state a tempo of 0,
  // which is raised to 1 here to avoid dividing by zero.
  const double bpm = 60'000'000.0 / std::max<std::uint32_t>(reader.tempo(), 1);
  return MidiScore{finish_score("imported", std::move(sung), bpm), std::move(reader.warnings())};
}

}  // namespace gaitd::chorale
