#pragma once
// The host's message boxes, as the extension's windows and managers ask for
// them (main thread only).

#include <string>

namespace extension::ide {

class IMessageDialogs {
 public:
  virtual ~IMessageDialogs() = default;
  // An information box with OK.
  virtual void ShowMessage(const std::string& text) = 0;
  // A confirmation with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
};

}  // namespace extension::ide
