/*
 * Implements the chained setters and the lookups of the command tree. The Arg factories go through
 * one private constructor that fills in the conventional names and the text parser, and later
 * setters overwrite or add to that state. Setters check nothing: ids, names and defaults are
 * stored as given. Commands own their arguments and subcommands by value, and lookups return
 * pointers into those vectors, so the tree must be complete before such pointers are kept.
 */
#include "args/command.hpp"

#include <algorithm>

namespace args {

namespace {

// The unsigned char parameter matters: std::toupper is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// The body reads id_, because the parameter has already been moved from. For an option, dry_run
// gives the long name dry-run and the value name DRY_RUN; a positional keeps an empty long name.
Arg::Arg(std::string id, ArgKind kind) : id_(std::move(id)), kind_(kind), parser_(text_value()) {
  value_name_ = upper(id_);
  if (kind_ != ArgKind::positional) {
    long_ = id_;
    std::ranges::replace(long_, '_', '-');
  }
}

Arg Arg::flag(std::string id) {
  return Arg(std::move(id), ArgKind::flag);
}
Arg Arg::option(std::string id) {
  return Arg(std::move(id), ArgKind::option);
}
Arg Arg::positional(std::string id) {
  return Arg(std::move(id), ArgKind::positional);
}

Arg& Arg::long_name(std::string name) {
  long_ = std::move(name);
  return *this;
}
Arg& Arg::short_name(char name) {
  short_ = name;
  return *this;
}
Arg& Arg::value_name(std::string name) {
  value_name_ = std::move(name);
  return *this;
}
Arg& Arg::help(std::string text) {
  help_ = std::move(text);
  return *this;
}
Arg& Arg::long_help(std::string text) {
  long_help_ = std::move(text);
  return *this;
}
Arg& Arg::value(ValueParser parser) {
  parser_ = std::move(parser);
  return *this;
}
Arg& Arg::default_value(std::string text) {
  default_ = std::move(text);
  // A separate flag lets an empty default be told apart from no default.
  has_default_ = true;
  return *this;
}
Arg& Arg::required() {
  required_ = true;
  return *this;
}
Arg& Arg::multiple() {
  multiple_ = true;
  return *this;
}
Arg& Arg::global() {
  global_ = true;
  return *this;
}
Arg& Arg::requires_arg(std::string id) {
  // Repeated calls add up, and an id may name an argument that is added to the command later.
  requires_.push_back(std::move(id));
  return *this;
}
Arg& Arg::conflicts_with(std::string id) {
  conflicts_.push_back(std::move(id));
  return *this;
}

// The short name stands in when the long one is empty, as in "-b <BOOT>". A positional gets angle
// brackets even when it is optional, unlike in usage lines.
std::string Arg::display() const {
  switch (kind_) {
    case ArgKind::flag:
      return long_.empty() ? std::string("-") + short_ : "--" + long_;
    case ArgKind::option:
      return (long_.empty() ? std::string("-") + short_ : "--" + long_) + " <" + value_name_ + ">";
    case ArgKind::positional:
      return "<" + value_name_ + ">" + (multiple_ ? "..." : "");
  }
  return {};
}

Command::Command(std::string name) : name_(std::move(name)) {}

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}
Command& Command::long_about(std::string text) {
  long_about_ = std::move(text);
  return *this;
}
Command& Command::version(std::string text) {
  version_ = std::move(text);
  return *this;
}
Command& Command::subcommand_required() {
  subcommand_required_ = true;
  return *this;
}
Command& Command::allow_negative_numbers() {
  negative_numbers_ = true;
  return *this;
}
Command& Command::arg(Arg arg) {
  // List order is kept, and it decides the order of positionals. Growing the vector can invalidate
  // pointers handed out earlier by find_arg or positionals.
  args_.push_back(std::move(arg));
  return *this;
}
Command& Command::group(ArgGroup group) {
  groups_.push_back(std::move(group));
  return *this;
}
Command& Command::subcommand(Command command) {
  // The tree holds its own object, so changes made afterwards to the command passed in do not
  // reach it.
  subcommands_.push_back(std::move(command));
  return *this;
}

const Arg* Command::find_arg(std::string_view id) const {
  // Matches the id, not the long name: dry_run, not dry-run. If an id was added twice, the first
  // one is found.
  auto found = std::ranges::find(args_, id, &Arg::id);
  return found == args_.end() ? nullptr : &*found;
}

const Command* Command::find_subcommand(std::string_view name) const {
  auto found = std::ranges::find(subcommands_, name, &Command::name);
  return found == subcommands_.end() ? nullptr : &*found;
}

std::vector<const Arg*> Command::positionals() const {
  std::vector<const Arg*> out;
  for (const Arg& arg : args_)
    if (arg.kind() == ArgKind::positional) out.push_back(&arg);
  return out;
}

}  // namespace args
