#include "atspi_roles.hpp"

#include <atspi/atspi-constants.h>

namespace corvane::platform::linux_desktop {
namespace {

// The control type ids the assistant knows controls by.
enum ControlType : std::int32_t {
  button = 50000,
  calendar = 50001,
  check_box = 50002,
  combo_box = 50003,
  edit = 50004,
  hyperlink = 50005,
  image = 50006,
  list_item = 50007,
  list = 50008,
  menu = 50009,
  menu_bar = 50010,
  menu_item = 50011,
  progress_bar = 50012,
  radio_button = 50013,
  scroll_bar = 50014,
  slider = 50015,
  spinner = 50016,
  status_bar = 50017,
  tab = 50018,
  tab_item = 50019,
  text = 50020,
  tool_bar = 50021,
  tool_tip = 50022,
  tree = 50023,
  tree_item = 50024,
  group = 50026,
  data_item = 50029,
  document = 50030,
  split_button = 50031,
  window = 50032,
  pane = 50033,
  header = 50034,
  header_item = 50035,
  table = 50036,
  title_bar = 50037,
  separator = 50038,
};

}  // namespace

std::optional<std::int32_t> control_type_of_role(std::uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return button;
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return split_button;
    case ATSPI_ROLE_CALENDAR:
    case ATSPI_ROLE_DATE_EDITOR:
      return calendar;
    case ATSPI_ROLE_CHECK_BOX:
      return check_box;
    case ATSPI_ROLE_COMBO_BOX:
      return combo_box;
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
      return edit;
    case ATSPI_ROLE_LINK:
      return hyperlink;
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_CANVAS:
    case ATSPI_ROLE_DRAWING_AREA:
      return image;
    case ATSPI_ROLE_LIST_ITEM:
      return list_item;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return list;
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
      return menu;
    case ATSPI_ROLE_MENU_BAR:
      return menu_bar;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return menu_item;
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return progress_bar;
    case ATSPI_ROLE_RADIO_BUTTON:
      return radio_button;
    case ATSPI_ROLE_SCROLL_BAR:
      return scroll_bar;
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return slider;
    case ATSPI_ROLE_SPIN_BUTTON:
      return spinner;
    case ATSPI_ROLE_STATUS_BAR:
      return status_bar;
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return tab;
    case ATSPI_ROLE_PAGE_TAB:
      return tab_item;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return text;
    case ATSPI_ROLE_TOOL_BAR:
      return tool_bar;
    case ATSPI_ROLE_TOOL_TIP:
      return tool_tip;
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return tree;
    case ATSPI_ROLE_TREE_ITEM:
      return tree_item;
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_SECTION:
      return group;
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_ROW:
      return data_item;
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
      return document;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return window;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
      return pane;
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER:
      return header;
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return header_item;
    case ATSPI_ROLE_TABLE:
      return table;
    case ATSPI_ROLE_TITLE_BAR:
      return title_bar;
    case ATSPI_ROLE_SEPARATOR:
      return separator;
    default:
      return std::nullopt;
  }
}

bool is_menu_role(std::uint32_t role) {
  const auto type = control_type_of_role(role);
  return type == menu || type == menu_item;
}

}  // namespace corvane::platform::linux_desktop
