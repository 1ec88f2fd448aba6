#pragma once
// The image service: one collection of named icons for every form of the
// extension (the extension's own pictures, the IDE's images and the
// system's file icons), and per form an image list over it that indexes
// the names it is asked for. Icons are never removed. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extension/tessel/disposing.h"
#include "platform/ide/services.h"

namespace extension::tessel {

using TIconId = std::string;
using TImageIndex = int;

// Pictures in order (an image list of the class library).
struct TImageList {
  std::vector<platform::ide::TImage> Images;
};

// Named pictures; names compare ignoring ASCII case.
class TImageCollection {
 public:
  // -1 when there is none.
  TImageIndex IndexOf(std::string_view name) const;
  // Replaces the picture of the name, or adds it; answers its index.
  TImageIndex Set(std::string_view name, platform::ide::TImage image);
  const platform::ide::TImage& Image(TImageIndex index) const { return items_.at(static_cast<size_t>(index)).second; }
  const std::string& Name(TImageIndex index) const { return items_.at(static_cast<size_t>(index)).first; }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::pair<std::string, platform::ide::TImage>> items_;
};

// A form's list: entries naming pictures of the service's collection, at
// the form's size (16 pixels scaled to its pixels per inch).
struct TVirtualImageList {
  struct Entry {
    std::string Name;
    TImageIndex CollectionIndex;
  };
  int Width = 16;
  int Height = 16;
  std::vector<Entry> Entries;
  // -1 when the list has no entry of the name.
  TImageIndex IndexOf(std::string_view name) const;
};

class IImageListProvider {
 public:
  virtual ~IImageListProvider() = default;
  virtual const TVirtualImageList& GetImageList() const = 0;
  // The list's index of the name, added from the collection on first use;
  // -1 when the collection has none.
  virtual TImageIndex GetImageIndex(std::string_view name) = 0;
  // The picture of the list's entry; null for an index without one.
  virtual const platform::ide::TImage* GetImage(TImageIndex index) const {
    (void)index;
    return nullptr;
  }
  // No change events: the empty disposable.
  virtual IDisposablePtr OnChanged(std::function<void(void* sender)> handler) = 0;
};

class IImageService {
 public:
  virtual ~IImageService() = default;
  virtual std::shared_ptr<IImageListProvider> GetImageListProvider(const platform::ide::TCustomForm& owner) = 0;
  virtual IDisposablePtr RegisterIcon(const TIconId& icon_id, const platform::ide::TImage& icon) = 0;
  virtual IDisposablePtr RegisterIcon(const TIconId& icon_id, const TImageList& images, int index) = 0;
  // The collection's picture of `image_name` under `name`; nothing when it
  // has none.
  virtual IDisposablePtr RegisterIcon(const std::string& name, const TImageCollection& collection,
                                      std::string_view image_name) = 0;
  virtual bool ContainsIcon(std::string_view icon_id) const = 0;
  // The collection's index; for a file extension (".pas") without one the
  // system's file icon is registered first. -1 when there is none.
  virtual TImageIndex GetImageIndex(std::string_view name) = 0;
  // The collection's picture at the index; null for an index without one.
  virtual const platform::ide::TImage* GetImage(TImageIndex index) const {
    (void)index;
    return nullptr;
  }
};

class TImageService final : public IImageService, public std::enable_shared_from_this<TImageService> {
 public:
  explicit TImageService(platform::ide::IIdeServices& ide) : ide_(ide) {}

  std::shared_ptr<IImageListProvider> GetImageListProvider(const platform::ide::TCustomForm& owner) override;
  IDisposablePtr RegisterIcon(const TIconId& icon_id, const platform::ide::TImage& icon) override;
  IDisposablePtr RegisterIcon(const TIconId& icon_id, const TImageList& images, int index) override;
  IDisposablePtr RegisterIcon(const std::string& name, const TImageCollection& collection,
                              std::string_view image_name) override;
  bool ContainsIcon(std::string_view icon_id) const override;
  TImageIndex GetImageIndex(std::string_view name) override;
  const platform::ide::TImage* GetImage(TImageIndex index) const override;

  const TImageCollection& Collection() const { return collection_; }

 private:
  platform::ide::IIdeServices& ide_;
  TImageCollection collection_;
};

std::shared_ptr<IImageService> CreateImageService(platform::ide::IIdeServices& ide);

}  // namespace extension::tessel
