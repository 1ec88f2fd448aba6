#pragma once
// The narrow face of the Back/Forward history and of the hyperlink dialog
// that the presenter uses; their implementations live with the structure
// views. Main thread only.

#include <memory>
#include <string>
#include <vector>

namespace extension::doceditor {

// One entry of a history: a caption for the history menu and an equality
// of its own (entries are kept and compared by identity).
class IHistoryLocation {
 public:
  virtual ~IHistoryLocation() = default;
  virtual std::string GetCaption() const = 0;
  virtual bool Equals(const IHistoryLocation& other) const = 0;
};
using IHistoryLocationPtr = std::shared_ptr<IHistoryLocation>;

class IDocHistory {
 public:
  virtual ~IDocHistory() = default;
  virtual IHistoryLocationPtr Current() const = 0;
  // Oldest first; the forward list nearest first.
  virtual std::vector<IHistoryLocationPtr> BackList() const = 0;
  virtual std::vector<IHistoryLocationPtr> ForwardList() const = 0;
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  // A new entry becomes current; an entry of the history itself is moved to.
  virtual void Add(IHistoryLocationPtr location) = 0;
};

enum class TLinkType : uint8_t { ltReference, ltLangWord, ltUri };

// The hyperlink dialog as the presenter fills and reads it.
class IHyperlinkDialog {
 public:
  virtual ~IHyperlinkDialog() = default;
  virtual void HideDisplayName() = 0;
  virtual void HideLangWord() = 0;
  virtual void HideUri() = 0;
  virtual TLinkType GetLinkType() const = 0;
  virtual void SetLinkType(TLinkType type) = 0;
  virtual std::string GetReference() const = 0;
  virtual void SetReference(const std::string& cref) = 0;
  virtual std::string GetLangWord() const = 0;
  virtual void SetLangWord(const std::string& word) = 0;
  virtual std::string GetUri() const = 0;
  virtual void SetUri(const std::string& uri) = 0;
  virtual std::string GetDisplayName() const = 0;
  virtual void SetDisplayName(const std::string& name) = 0;
  // The link target of the chosen type.
  std::string GetTarget() const {
    switch (GetLinkType()) {
      case TLinkType::ltReference: return GetReference();
      case TLinkType::ltLangWord: return GetLangWord();
      case TLinkType::ltUri: return GetUri();
    }
    return {};
  }
  // Modal; true on OK.
  virtual bool ShowModal() = 0;
};

}  // namespace extension::doceditor
