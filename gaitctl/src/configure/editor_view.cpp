/*
 * Draws the editor from a const EditorState, so a frame depends only on the state, the file name
 * and the frame's size. draw_editor splits the frame into a list above and a panel of two text
 * lines below; draw_list fills the first, and bottom_lines picks the panel's text by mode. In
 * search mode a box is laid over the list at the end. Scrolling keeps no state of its own:
 * first_shown_line works it out from the selection each time.
 */
#include <fmt/format.h>
#include <gaitctl/configure/editor_view.hpp>
#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>

#include <algorithm>
#include <array>

namespace gaitctl::configure {
namespace {

using namespace terminal;

constexpr std::string_view kBrowseKeys =
    "↑↓ move · SPACE toggle · ENTER edit · u default · ^f search · q quit";

Style red() {
  return Style().foreground(colors::red);
}

Line item_line(const EditorState& state, const EditorLine& line) {
  const edit::SettingRow& row = state.rows()[line.row];
  const bool differs = row.value && row.differs;
  // A staged change takes precedence over a differing value, so a row that is both shows the star.
  const std::string_view marker = row.staged ? "*" : differs ? "•" : " ";
  // A featured row stands outside its section, so it needs the full key; the others have the
  // section header above them.
  const std::string_view label = line.featured ? row.setting->key : row.setting->field();
  // Padding to 30 columns lines up the values; a longer label is not cut and pushes its value to
  // the right.
  std::vector<Span> spans{Span(fmt::format(" {} ", marker)), Span(fmt::format("{:<30}", label))};
  if (differs) {
    spans.emplace_back(fmt::format("{} (default {})", *row.value, row.default_text),
                       Style().foreground(colors::yellow));
  } else if (row.auto_value) {
    spans.emplace_back(fmt::format("{} (auto)", *row.auto_value), Style().set_dim());
  } else {
    spans.emplace_back(row.value.value_or(row.default_text), Style().set_dim());
  }
  return Line(std::move(spans));
}

void draw_list(const EditorState& state, const std::filesystem::path& file, const Rect& area,
               Buffer& frame) {
  Block().title(Line(fmt::format(" {} ", file.string()))).render(area, frame);
  const Rect inner = Block::inner(area);
  const auto& lines = state.lines();
  // Takes the outer height, since first_shown_line subtracts the two border rows itself. Passing
  // inner.height would subtract them twice.
  const std::size_t first = first_shown_line(lines.size(), state.selected(), area.height);
  for (std::uint16_t y = 0; y < inner.height && first + y < lines.size(); ++y) {
    const std::size_t at = first + y;
    const EditorLine& line = lines[at];
    const auto row_y = static_cast<std::uint16_t>(inner.y + y);
    if (line.kind == EditorLine::Kind::Header) {
      frame.set_line(
          inner.x, row_y,
          Line(fmt::format("[{}]", line.title), Style().foreground(colors::cyan).set_bold()),
          inner.width);
      // Headers skip the highlight below, as the selection rests on items.
      continue;
    }
    frame.set_line(inner.x, row_y, item_line(state, line), inner.width);
    // The toolkit has no reverse attribute: the selected line inverts the
    // default colours by hand.
    if (at == state.selected())
      frame.set_style({inner.x, row_y, inner.width, 1},
                      Style().foreground(colors::black).background(colors::gray));
  }
}

// The first line is the content and the second mostly the keys that work now. The order of the
// tests matters little, as one mode is held at a time, but the status comes last and so shows only
// while browsing.
std::array<Line, 2> bottom_lines(const EditorState& state) {
  const std::string help(state.selected_row().setting->help);
  const EditorMode& mode = state.mode();
  if (const Edit* box = std::get_if<Edit>(&mode)) {
    return {Line(fmt::format("new value: {}▏", box->text)),
            box->error ? Line(*box->error, red()) : Line("ENTER apply · ESC cancel")};
  }
  if (std::holds_alternative<Search>(mode))
    return {Line(help), Line("type to search · ↑↓ next/prev hit · ENTER/ESC done")};
  if (std::holds_alternative<ConfirmSave>(mode)) {
    std::vector<std::string> described;
    // Walks all rows, but describe_key gives text for the staged ones only.
    for (const edit::SettingRow& row : state.rows()) {
      if (auto text = describe_key(row)) described.push_back(std::move(*text));
    }
    return {Line(fmt::format("save {} change(s)? {}", state.editor().pending().size(),
                             joined(described, ", "))),
            Line("y save · n discard · ESC back")};
  }
  if (const RestartPrompt* prompt = std::get_if<RestartPrompt>(&mode)) {
    const DaemonLists& lists = prompt->lists;
    std::vector<std::string> actions;
    if (!lists.restart.empty()) actions.push_back("restart " + joined(lists.restart, " and "));
    if (!lists.reload.empty()) actions.push_back("reload " + joined(lists.reload, " and "));
    // The wording follows which lists are filled. With a restart of "a" and a reload of "b" the
    // prompt reads "restart a, then reload b now?", the order in which they are carried out.
    const std::string_view note =
        !lists.restart.empty() && !lists.reload.empty()
            ? "reads some of this at startup and the rest on a call"
        : !lists.restart.empty()
            ? "reads the config once at startup"
            : "re-reads [policy] without dropping the motors — a walking robot ramps home first";
    return {Line(fmt::format("written. {} —", note)),
            Line(fmt::format("{} now? y do it · n later", joined(actions, ", then ")))};
  }
  // A status message takes the place of the help text until the next key clears it.
  if (state.status()) return {Line(*state.status(), red()), Line(std::string(kBrowseKeys))};
  return {Line(help), Line(std::string(kBrowseKeys))};
}

void draw_search(const EditorState& state, const Search& search, const Rect& list, Buffer& frame) {
  const std::uint16_t width = search_box_width(list.width);
  // Centres the box: a list 100 wide gets a box of 60 at offset 20. A list 15 wide gets a box of
  // 20, and max() turns the negative offset into 0.
  const Rect box{static_cast<std::uint16_t>(list.x + std::max(0, (list.width - width) / 2)),
                 static_cast<std::uint16_t>(list.y + 2), width, 3};
  for (std::uint16_t y = box.y; y < box.bottom(); ++y) {
    for (std::uint16_t x = box.x; x < box.right(); ++x) {
      // Blanks the cells so the list does not show through. A box wider than its list can reach
      // past the frame, where there may be no cell.
      if (Cell* cell = frame.cell(x, y)) *cell = Cell{};
    }
  }
  std::string title = " search ";
  if (!search.query.empty()) {
    const std::size_t hits = state.search_hits(search.query).size();
    // Zero hits must be tested first, because hits - 1 would wrap. The stored hit counts from 0
    // and the title from 1, so hit 0 of 3 shows as 1/3.
    title = hits == 0 ? " search · no match "
                      : fmt::format(" search · {}/{} ", std::min(search.hit, hits - 1) + 1, hits);
  }
  Block().title(Line(title)).render(box, frame);
  const Rect inner = Block::inner(box);
  frame.set_line(inner.x, inner.y, Line(fmt::format("{}▏", search.query)), inner.width);
}

}  // namespace

// Keeps the selection near the middle without scrolling past the end. With 50 lines and height 22,
// 20 rows show and the last page starts at 30: selection 5 gives 0, 25 gives 15, and 45 gives 30
// rather than 35.
std::size_t first_shown_line(std::size_t line_count, std::size_t selected, std::size_t height) {
  const std::size_t h = height > 2 ? height - 2 : 0;
  // At least 1, so that a panel with no room still gets a start inside a list that has lines.
  const std::size_t v = std::max<std::size_t>(h, 1);
  const std::size_t last_page = line_count > v ? line_count - v : 0;
  const std::size_t centred = selected > h / 2 ? selected - h / 2 : 0;
  return std::min(last_page, centred);
}

std::uint16_t search_box_width(std::uint16_t width) {
  // Signed, so a width of 2 gives -2 and is raised to 20. A width of 40 gives 36, and 80 gives 76,
  // cut to 60.
  const int inside = static_cast<int>(width) - 4;
  return static_cast<std::uint16_t>(std::clamp(inside, 20, 60));
}

void draw_editor(const EditorState& state, const std::filesystem::path& file, Buffer& frame) {
  // Four rows hold the two text lines and the border around them.
  const std::array constraints{Constraint::min(3), Constraint::length(4)};
  const std::vector<Rect> parts = split(frame.area(), Direction::vertical, constraints);
  draw_list(state, file, parts[0], frame);
  Block().render(parts[1], frame);
  const Rect inner = Block::inner(parts[1]);
  const std::array<Line, 2> lines = bottom_lines(state);
  for (std::uint16_t i = 0; i < 2 && i < inner.height; ++i)
    frame.set_line(inner.x, static_cast<std::uint16_t>(inner.y + i), lines[i], inner.width);
  // Must come after draw_list, which would otherwise draw over the box.
  if (const Search* search = std::get_if<Search>(&state.mode()))
    draw_search(state, *search, parts[0], frame);
}

}  // namespace gaitctl::configure
