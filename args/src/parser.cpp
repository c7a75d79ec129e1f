/*
 * Turns a list of command-line words into a tree of matched values, or into a ParseError, which
 * also carries help and version text. Parse goes through the words from left to right: step sorts
 * a word into option, subcommand or positional, and entering a subcommand adds one command and one
 * value level to the path. Option values and positional words both end in read, which converts and
 * stores them. When the words run out, finish fills in defaults and then checks what is required
 * and what conflicts. parse_or_exit wraps all this for a program that should print the outcome and
 * stop.
 */
#include "args/parser.hpp"

#include <fmt/format.h>
#include <zorl/utf8.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "args/help.hpp"
#include "similar.hpp"

namespace args {

namespace {

constexpr std::string_view more_information = "For more information, try '--help'.\n";

// "-1", "-0.5", "-1e-3": words that a command allowing negative numbers
// takes as values.
bool negative_number(std::string_view word) {
  // A lone "-" is not a number. Past the first two characters only the character set is checked,
  // not the grammar: "-1e-3" passes, "-x1" fails at the "x". Converting the word is left to the
  // argument's value parser.
  if (word.size() < 2 || word[0] != '-') return false;
  std::string_view rest = word.substr(1);
  if (!std::isdigit(static_cast<unsigned char>(rest[0])) && rest[0] != '.') return false;
  return rest.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

// Good for one parse in one place: levels_ points at this object's own matches_, so a copy or move
// would leave that pointer on the old object. words_ refers to the caller's vector, which must
// outlive the object.
class Parse {
 public:
  Parse(const Command& root, const std::vector<std::string>& words) : words_(words) {
    path_.push_back(&root);
    levels_.push_back({&matches_});
  }

  std::expected<Matches, ParseError> run() {
    while (next_ < words_.size()) {
      // next_ moves on before step runs, so the helpers find the following word at words_[next_]
      // and can consume it by advancing next_ again.
      const std::string& word = words_[next_++];
      std::optional<ParseError> failure = step(word);
      if (failure) return std::unexpected(std::move(*failure));
    }
    if (auto failure = finish()) return std::unexpected(std::move(*failure));
    // Moving matches_ out leaves the object spent, so run must not be called twice.
    return std::move(matches_);
  }

 private:
  struct Level {
    Matches* matches;
    // Once this is above zero, a subcommand's name at this level is read as an ordinary value.
    std::size_t positional_words = 0;
    // Set by the words read at this level, not by those before it: after "tool --socket /tmp
    // group", the level of group is still untouched.
    bool touched = false;
  };
  // Where an argument found for the current command keeps its values.
  struct Found {
    const Arg* arg = nullptr;
    Level* level = nullptr;
  };

  const Command& current() const { return *path_.back(); }

  // The usage line is built from the path entered so far, so a failure inside a subcommand shows
  // that subcommand's usage and not the root's.
  ParseError usage_failure(std::string_view message,
                           const std::vector<std::string>& tips = {}) const {
    std::string text = fmt::format("error: {}\n", message);
    for (const std::string& tip : tips) text += fmt::format("\n  tip: {}\n", tip);
    text += fmt::format("\nUsage: {}\n\n{}", usage(path_), more_information);
    return {ParseError::Kind::usage, std::move(text)};
  }

  ParseError utf8_failure() const {
    return usage_failure("invalid UTF-8 was detected in one or more arguments");
  }

  // Help is returned as a failure to stop the loop at once. Words after "--help" are not read and
  // finish does not run, so missing required arguments cannot hide the help.
  ParseError help_text(bool long_form) const {
    return {ParseError::Kind::help, help(path_, long_form)};
  }

  // Looks up an option or flag by a caller's test. The level returned is the one whose command
  // declares the argument, so a global option of the root written after a subcommand is still
  // stored with the root. The level pointer is valid only until levels_ grows.
  Found find(auto matches) {
    for (const Arg& arg : current().args())
      if (arg.kind() != ArgKind::positional && matches(arg)) return {&arg, &levels_.back()};
    // Goes from the nearest parent out to the root, considering only global arguments. With a path
    // of three commands i takes 1, then 0; with the root alone the loop does not run.
    for (std::size_t i = path_.size() - 1; i-- > 0;)
      for (const Arg& arg : path_[i]->args())
        if (arg.is_global() && arg.kind() != ArgKind::positional && matches(arg))
          return {&arg, &levels_[i]};
    return {};
  }

  // Collects the names visible from the current command by the same rule as find: its own, and the
  // global ones of its parents. The built-in names are added so that typing mistakes in them get a
  // tip too.
  std::vector<std::string> long_names_without_dashes() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < path_.size(); ++i)
      for (const Arg& arg : path_[i]->args())
        if (arg.kind() != ArgKind::positional && !arg.long_name().empty() &&
            (i + 1 == path_.size() || arg.is_global()))
          out.push_back(arg.long_name());
    out.emplace_back("help");
    if (!current().version().empty()) out.emplace_back("version");
    return out;
  }

  // The order of the tests decides the meaning of a word: first the "--" marker, then options,
  // then subcommands, then positionals. An empty result means the word was consumed and parsing
  // goes on.
  std::optional<ParseError> step(const std::string& word) {
    Level& level = levels_.back();
    // Only the first "--" is a marker. After it no word is an option or a subcommand, so a second
    // "--" is stored as a positional value.
    if (!dash_dash_ && word == "--") {
      dash_dash_ = true;
      level.touched = true;
      return std::nullopt;
    }
    bool value_word = current().negative_numbers() && negative_number(word);
    if (!dash_dash_ && word.size() > 2 && word.starts_with("--")) {
      level.touched = true;
      return long_option(word);
    }
    // A single "-" fails the size test and goes on as a plain word, as does "-5" where the command
    // allows negative numbers.
    if (!dash_dash_ && word.size() > 1 && word[0] == '-' && !value_word) {
      level.touched = true;
      return short_options(word);
    }
    // Subcommands are looked for only before the first positional word of this level. The word
    // "help" is tested first, so it takes precedence over a declared subcommand of that name.
    if (!current().subcommands().empty() && level.positional_words == 0 && !dash_dash_) {
      if (word == "help") return help_command();
      if (const Command* sub = current().find_subcommand(word)) {
        level.touched = true;
        Matches& sub_matches = level.matches->choose(sub->name());
        path_.push_back(sub);
        // This may reallocate levels_, after which the reference named level dangles, so nothing
        // may use it past this point. The Matches objects themselves do not move.
        levels_.push_back({&sub_matches});
        return std::nullopt;
      }
      // Where the command also takes positionals, an unknown word is not an error: it falls
      // through and becomes the first value.
      if (current().positionals().empty()) {
        if (!zorl::is_utf8(word)) return utf8_failure();
        std::vector<std::string> names;
        for (const Command& sub : current().subcommands()) names.push_back(sub.name());
        std::vector<std::string> tips;
        if (auto close = most_similar(word, names))
          tips.push_back(fmt::format("a similar subcommand exists: '{}'", *close));
        return usage_failure(fmt::format("unrecognized subcommand '{}'", word), tips);
      }
    }
    level.touched = true;
    return positional(word);
  }

  // Splits at the first "=", so "--set=a=b" has the name "set" and the value "a=b". "--set="
  // attaches an empty string, which is different from no attached value: take does not go on to
  // the next word.
  std::optional<ParseError> long_option(const std::string& word) {
    std::string_view body = std::string_view(word).substr(2);
    std::size_t equals = body.find('=');
    std::string_view name = body.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));
    // Only the name is checked here, since the value may belong to an argument that accepts any
    // bytes; read decides that.
    if (!zorl::is_utf8(name)) return utf8_failure();
    // Declared arguments are searched first, so a command can define its own "help" or "version"
    // in place of the built-in ones.
    Found found =
        find([&](const Arg& arg) { return !arg.long_name().empty() && arg.long_name() == name; });
    if (!found.arg) {
      if (name == "help") return help_text(true);
      if (name == "version" && !current().version().empty()) return version_text();
      std::vector<std::string> tips;
      // Without the dashes every long name shares, short names do not look alike.
      if (auto close = most_similar(name, long_names_without_dashes()))
        tips.push_back(fmt::format("a similar argument exists: '--{}'", *close));
      return usage_failure(fmt::format("unexpected argument '--{}' found", name), tips);
    }
    return take(found, attached);
  }

  // Reads a cluster of short names. Flags are taken one by one until an option that needs a value
  // claims the rest of the word: with a flag v and an option n, "-vn5" sets v and gives n the
  // value "5".
  std::optional<ParseError> short_options(const std::string& word) {
    for (std::size_t at = 1; at < word.size(); ++at) {
      char name = word[at];
      // No lookup is done for a non-ASCII character. Its whole byte sequence is cut out for the
      // message, because a single byte of it would make the error text invalid UTF-8.
      if (static_cast<unsigned char>(name) >= 0x80) {
        if (!zorl::is_utf8(std::string_view(word).substr(at))) return utf8_failure();
        std::size_t length = zorl::utf8_sequence_length(std::string_view(word).substr(at));
        return unexpected_short(word, word.substr(at, length));
      }
      Found found = find([&](const Arg& arg) { return arg.short_name() == name; });
      if (!found.arg) {
        if (name == 'h') return help_text(false);
        if (name == 'V' && !current().version().empty()) return version_text();
        return unexpected_short(word, std::string(1, name));
      }
      if (found.arg->kind() == ArgKind::flag) {
        if (auto failure = take(found, std::nullopt)) return failure;
        continue;
      }
      std::string_view rest = std::string_view(word).substr(at + 1);
      // "-n5" and "-n=5" both attach "5".
      if (rest.starts_with('=')) rest.remove_prefix(1);
      std::optional<std::string> attached;
      if (!rest.empty()) attached = std::string(rest);
      return take(found, attached);
    }
    return std::nullopt;
  }

  ParseError unexpected_short(const std::string& word, const std::string& name) const {
    std::vector<std::string> tips;
    // A word like "-5" ends up here when the command does not allow negative numbers, hence the
    // hint to put "--" before it.
    if (negative_number(word))
      tips.push_back(fmt::format("to pass '{}' as a value, use '-- {}'", word, word));
    return usage_failure(fmt::format("unexpected argument '-{}' found", name), tips);
  }

  ParseError version_text() const {
    return {ParseError::Kind::version,
            fmt::format("{} {}\n", current().name(), current().version())};
  }

  // A flag or an option met on the command line, with the value written
  // after "=" or glued to a short name, if any.
  std::optional<ParseError> take(Found found, const std::optional<std::string>& attached) {
    const Arg& arg = *found.arg;
    // A default does not count as given, and defaults are added only in finish, so this catches
    // real repeats alone. It also applies to arguments marked as multiple: only positionals
    // collect several values.
    if (found.level->matches->given(arg.id()))
      return usage_failure(
          fmt::format("the argument '{}' cannot be used multiple times", arg.display()));
    if (arg.kind() == ArgKind::flag) {
      if (attached)
        return usage_failure(
            fmt::format("unexpected value '{}' for '{}' found; no more were expected", *attached,
                        arg.display()));
      found.level->matches->add(arg.id(), true, false);
      return std::nullopt;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else {
      bool has_next = next_ < words_.size();
      const std::string* following = has_next ? &words_[next_] : nullptr;
      // A following word that starts with "-" is not swallowed as a value, so "--socket --list"
      // reports a missing value for socket. A lone "-" is accepted, and so is a negative number
      // where the command allows it.
      bool looks_like_option = following && following->size() > 1 && (*following)[0] == '-' &&
                               !(current().negative_numbers() && negative_number(*following));
      if (!following || looks_like_option)
        return ParseError{
            ParseError::Kind::usage,
            fmt::format("error: a value is required for '{}' but none was supplied\n\n{}",
                        arg.display(), more_information)};
      value = *following;
      // Consumes the word taken as the value, or the main loop would read it a second time.
      ++next_;
    }
    return read(arg, value, *found.level, false);
  }

  std::optional<ParseError> positional(const std::string& word) {
    Level& level = levels_.back();
    std::vector<const Arg*> positionals = current().positionals();
    const Arg* arg = nullptr;
    // Picks the first positional in declaration order that still has room. With a single "from"
    // and a multiple "files", the words "a b c" give from "a" and files "b" and "c". A multiple
    // one is never full, so positionals declared after it receive nothing.
    for (const Arg* candidate : positionals) {
      if (candidate->is_multiple() || !level.matches->given(candidate->id())) {
        arg = candidate;
        break;
      }
    }
    if (!arg) {
      if (!zorl::is_utf8(word)) return utf8_failure();
      std::vector<std::string> tips;
      if (negative_number(word))
        tips.push_back(fmt::format("to pass '{}' as a value, use '-- {}'", word, word));
      return usage_failure(fmt::format("unexpected argument '{}' found", word), tips);
    }
    ++level.positional_words;
    return read(*arg, word, level, false);
  }

  // The one place where text becomes a typed value, for command-line words and defaults alike. A
  // default that its own parser rejects is therefore reported like bad input from the user.
  std::optional<ParseError> read(const Arg& arg, const std::string& text, Level& level,
                                 bool from_default) {
    const ValueParser& parser = arg.value();
    if (!parser.any_bytes && !zorl::is_utf8(text)) return utf8_failure();
    auto value = parser.read(text);
    if (value) {
      level.matches->add(arg.id(), std::move(*value), from_default);
      return std::nullopt;
    }
    // With a fixed list of words the message names the choices, and the parser's own error text is
    // not used.
    if (!parser.possible_values.empty()) {
      std::string message =
          fmt::format("error: invalid value '{}' for '{}'\n  [possible values: {}]\n", text,
                      arg.display(), fmt::join(parser.possible_values, ", "));
      if (auto close = most_similar(text, parser.possible_values))
        message += fmt::format("\n  tip: a similar value exists: '{}'\n", *close);
      return ParseError{ParseError::Kind::usage, message + "\n" + std::string(more_information)};
    }
    return ParseError{ParseError::Kind::usage,
                      fmt::format("error: invalid value '{}' for '{}': {}\n\n{}", text,
                                  arg.display(), value.error(), more_information)};
  }

  // Takes all remaining words as a chain of subcommand names: "tool help group leaf" shows the
  // long help of leaf. It works on a copy, so an unknown name is reported with the usage of the
  // command where "help" was written.
  std::optional<ParseError> help_command() {
    std::vector<const Command*> shown = path_;
    while (next_ < words_.size()) {
      const std::string& name = words_[next_++];
      const Command* sub = shown.back()->find_subcommand(name);
      if (!sub) {
        if (!zorl::is_utf8(name)) return utf8_failure();
        return usage_failure(fmt::format("unrecognized subcommand '{}'", name));
      }
      shown.push_back(sub);
    }
    return ParseError{ParseError::Kind::help, help(shown, true)};
  }

  // Checks that need the whole line. Defaults go in before the required check, because contains
  // also accepts a default. Conflicts, groups and requirements ask given instead, so a default
  // neither triggers nor satisfies them.
  std::optional<ParseError> finish() {
    const Command& leaf = current();
    if (leaf.requires_subcommand() && !levels_.back().matches->subcommand_name()) {
      // With no word read at this level the user gets the short help; after an option or another
      // word, an error that lists the subcommands.
      if (!levels_.back().touched)
        return ParseError{ParseError::Kind::help_instead_of_nothing, help(path_, false)};
      std::vector<std::string> names;
      for (const Command& sub : leaf.subcommands()) names.push_back(sub.name());
      names.emplace_back("help");
      std::string whole;
      for (const Command* step : path_) whole += (whole.empty() ? "" : " ") + step->name();
      return usage_failure(
          fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                      whole, fmt::join(names, ", ")));
    }
    // Covers the full path, not just the last command, so parents get their defaults too. An
    // argument that already has a value keeps it.
    for (std::size_t i = 0; i < path_.size(); ++i)
      for (const Arg& arg : path_[i]->args())
        if (const std::string* fallback = arg.default_value();
            fallback && !levels_[i].matches->contains(arg.id()))
          if (auto failure = read(arg, *fallback, levels_[i], true)) return failure;

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < path_.size(); ++i)
      for (const Arg& arg : path_[i]->args()) {
        const Matches& matches = *levels_[i].matches;
        if (arg.is_required() && !matches.contains(arg.id())) missing.push_back(arg.display());
        // Requirements bind only when the argument itself was written by the user. Ids are looked
        // up in the same command; an id unknown there is skipped.
        if (!matches.given(arg.id())) continue;
        for (const std::string& id : arg.requirements())
          if (!matches.given(id))
            if (const Arg* needed = path_[i]->find_arg(id)) missing.push_back(needed->display());
      }
    if (!missing.empty()) {
      std::string list;
      for (const std::string& name : missing) list += "\n  " + name;
      return usage_failure("the following required arguments were not provided:" + list);
    }
    // Runs from the root down and stops at the first clash, so only one conflict is reported even
    // if there are more.
    for (std::size_t i = 0; i < path_.size(); ++i) {
      const Matches& matches = *levels_[i].matches;
      for (const Arg& arg : path_[i]->args()) {
        if (!matches.given(arg.id())) continue;
        for (const std::string& id : arg.conflicts())
          if (matches.given(id))
            if (const Arg* other = path_[i]->find_arg(id))
              return usage_failure(fmt::format("the argument '{}' cannot be used with '{}'",
                                               arg.display(), other->display()));
      }
      // An exclusive group allows at most one given member, and a required one needs at least one;
      // with both set, exactly one. Errors name members in the order of the group's ids.
      for (const ArgGroup& group : path_[i]->groups()) {
        std::vector<const Arg*> given;
        for (const std::string& id : group.ids)
          if (matches.given(id))
            if (const Arg* member = path_[i]->find_arg(id)) given.push_back(member);
        if (group.exclusive && given.size() > 1)
          return usage_failure(fmt::format("the argument '{}' cannot be used with '{}'",
                                           given[0]->display(), given[1]->display()));
        if (group.required && given.empty()) {
          std::vector<std::string> names;
          for (const std::string& id : group.ids)
            if (const Arg* member = path_[i]->find_arg(id)) names.push_back(member->display());
          return usage_failure(
              fmt::format("the following required arguments were not provided:\n  <{}>",
                          fmt::join(names, "|")));
        }
      }
    }
    return std::nullopt;
  }

  const std::vector<std::string>& words_;
  // Index of the first word not yet consumed.
  std::size_t next_ = 0;
  bool dash_dash_ = false;
  Matches matches_;
  std::vector<const Command*> path_;
  // Runs in step with path_: levels_[i] holds the values of path_[i]. Push to both together,
  // because find and finish use one index for the two.
  std::vector<Level> levels_;
};

}  // namespace

std::expected<Matches, ParseError> parse(const Command& root,
                                         const std::vector<std::string>& words) {
  return Parse(root, words).run();
}

// For errors a program detects after parsing. Only the root is known here, so the usage line is
// the root's even if a subcommand was chosen.
ParseError usage_error(const Command& root, std::string_view message) {
  const Command* path[] = {&root};
  return {ParseError::Kind::usage,
          fmt::format("error: {}\n\nUsage: {}\n\n{}", message, usage(path), more_information)};
}

// Does not return, which parse_or_exit relies on before it dereferences the result.
void exit_with(const ParseError& error) {
  std::FILE* stream = error.to_stdout() ? stdout : stderr;
  std::fwrite(error.text.data(), 1, error.text.size(), stream);
  std::fflush(stream);
  std::exit(error.exit_status());
}

Matches parse_or_exit(const Command& root, int argc, const char* const* argv) {
  // Skips the program name. With argc 0 both ends equal argv and the list is empty; with argc 3 it
  // holds argv[1] and argv[2].
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  auto matches = parse(root, words);
  if (!matches) exit_with(matches.error());
  return std::move(*matches);
}

}  // namespace args
