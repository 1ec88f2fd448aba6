/*
 * Answers the host's questions from Qt's screen list and, for the keyboard layout, from the X
 * server itself over the connection Qt already holds. Nothing is cached, so each call sees the
 * present state. The layout query waits for two server replies, one after the other, because the
 * second request needs the atom from the first.
 */
#include "extension/qt/system_info_qt.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QScreen>
#include <cstdlib>
#include <memory>

namespace extension::qt {

int TQtSystemInfoHost::PixelsPerInch() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? qRound(screen->logicalDotsPerInch()) : 96;
}

int TQtSystemInfoHost::MonitorCount() const { return static_cast<int>(QGuiApplication::screens().size()); }

std::string TQtSystemInfoHost::KeyboardLayoutName() const {
  // Null under another platform plugin, such as Wayland. The connection stays Qt's and is not
  // closed here.
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return {};
  xcb_connection_t* connection = x11->connection();
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (screens.rem == 0) return {};
  const char name[] = "_XKB_RULES_NAMES";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr), &std::free);
  // The 1 passed above means "only if it exists", so an unknown name yields no atom instead of
  // creating one.
  if (!atom || atom->atom == XCB_ATOM_NONE) return {};
  // The names are short; 1024 bytes (256 words) hold them.
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 256),
                             nullptr),
      &std::free);
  if (!property || property->format != 8) return {};
  const char* data = static_cast<const char*>(xcb_get_property_value(property.get()));
  const int length = xcb_get_property_value_length(property.get());
  // NUL-separated: rules, model, layout, variant, options.
  int field = 0;
  int start = 0;
  // Running to i == length ends a last field that has no NUL. With "evdev\0pc105\0us\0", field 2
  // spans 12 to 14, giving "us".
  for (int i = 0; i <= length; ++i) {
    if (i == length || data[i] == '\0') {
      if (field == 2) return std::string(data + start, static_cast<size_t>(i - start));
      ++field;
      start = i + 1;
    }
  }
  return {};
}

}  // namespace extension::qt
