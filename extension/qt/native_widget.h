#pragma once
// A frame or form of the extension that is shown by a Qt widget: the host
// puts the widget into its own window (an options page, a dock).

class QWidget;

namespace extension::qt {

class INativeWidget {
 public:
  virtual ~INativeWidget() = default;
  virtual QWidget* Widget() = 0;
};

}  // namespace extension::qt
