/*
 * Keeps the extension's named pictures in one collection and gives each form a small list that
 * points into it. A lookup by name tries the form's list, then the service's collection, then, for
 * names starting with a dot, the IDE's file icon, which is stored on the way. A picture is fetched
 * the other way round, from list index to collection index to picture. Both index kinds stay valid
 * because entries are appended or replaced in place and not removed.
 */
#include "extension/tessel/imaging.h"

#include "support/core/name_hash.h"

namespace extension::tessel {

namespace pide = platform::ide;

namespace {

bool imaging_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (support::fold_ascii(static_cast<unsigned char>(a[i])) != support::fold_ascii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class TVirtualImageListProvider final : public IImageListProvider {
 public:
  // Sharing ownership of the service keeps the collection alive for as long as a form holds its
  // list.
  TVirtualImageListProvider(std::shared_ptr<IImageService> service, int size) : service_(std::move(service)) {
    list_.Width = size;
    list_.Height = size;
  }
  const TVirtualImageList& GetImageList() const override { return list_; }
  TImageIndex GetImageIndex(std::string_view name) override {
    if (const TImageIndex index = list_.IndexOf(name); index != -1) return index;
    const TImageIndex collection_index = service_->GetImageIndex(name);
    // A miss isn't stored in the list, so a name registered later is found on the next request.
    if (collection_index == -1) return -1;
    list_.Entries.push_back({std::string(name), collection_index});
    return static_cast<TImageIndex>(list_.Entries.size() - 1);
  }
  const pide::TImage* GetImage(TImageIndex index) const override {
    if (index < 0 || static_cast<size_t>(index) >= list_.Entries.size()) return nullptr;
    // The entry holds an index and not a picture, so replacing an icon in the service shows up
    // here without touching the list.
    return service_->GetImage(list_.Entries[static_cast<size_t>(index)].CollectionIndex);
  }
  IDisposablePtr OnChanged(std::function<void(void*)>) override { return EmptyDisposable(); }

 private:
  std::shared_ptr<IImageService> service_;
  TVirtualImageList list_;
};

}  // namespace

TImageIndex TImageCollection::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (imaging_same_name(items_[i].first, name)) return static_cast<TImageIndex>(i);
  }
  return -1;
}

TImageIndex TImageCollection::Set(std::string_view name, pide::TImage image) {
  if (const TImageIndex index = IndexOf(name); index != -1) {
    // The picture changes in its slot, which keeps indexes already handed out to form lists
    // pointing at the same name.
    items_[static_cast<size_t>(index)].second = std::move(image);
    return index;
  }
  items_.emplace_back(std::string(name), std::move(image));
  return static_cast<TImageIndex>(items_.size() - 1);
}

TImageIndex TVirtualImageList::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (imaging_same_name(Entries[i].Name, name)) return static_cast<TImageIndex>(i);
  }
  return -1;
}

std::shared_ptr<IImageListProvider> TImageService::GetImageListProvider(const pide::TCustomForm& owner) {
  // 16 pixels at 96 per inch, rounded as MulDiv rounds.
  const int ppi = owner.PixelsPerInch > 0 ? owner.PixelsPerInch : 96;
  // Adding 48, half of 96, makes the integer division round to nearest: at 100 pixels per inch
  // 1648 / 96 gives 17, where 1600 / 96 would give 16.
  const int size = (16 * ppi + 48) / 96;
  // shared_from_this needs the service to be owned by a shared_ptr already, as CreateImageService
  // arranges; otherwise it throws std::bad_weak_ptr.
  return std::make_shared<TVirtualImageListProvider>(shared_from_this(), size);
}

IDisposablePtr TImageService::RegisterIcon(const TIconId& icon_id, const pide::TImage& icon) {
  collection_.Set(icon_id, icon);
  return EmptyDisposable();
}

IDisposablePtr TImageService::RegisterIcon(const TIconId& icon_id, const TImageList& images, int index) {
  // An index outside the image list registers nothing and raises no error; a picture already
  // stored under the id stays.
  if (index >= 0 && static_cast<size_t>(index) < images.Images.size()) {
    collection_.Set(icon_id, images.Images[static_cast<size_t>(index)]);
  }
  return EmptyDisposable();
}

IDisposablePtr TImageService::RegisterIcon(const std::string& name, const TImageCollection& collection,
                                           std::string_view image_name) {
  if (const TImageIndex index = collection.IndexOf(image_name); index != -1) {
    collection_.Set(name, collection.Image(index));
  }
  return EmptyDisposable();
}

bool TImageService::ContainsIcon(std::string_view icon_id) const { return collection_.IndexOf(icon_id) != -1; }

TImageIndex TImageService::GetImageIndex(std::string_view name) {
  if (const TImageIndex index = collection_.IndexOf(name); index != -1) return index;
  // The empty test must come first, since front() on an empty view is undefined.
  if (name.empty() || name.front() != '.') return -1;
  if (auto icon = ide_.FileIcon(name)) RegisterIcon(std::string(name), *icon);
  // RegisterIcon answers a disposable and not an index, so the name is looked up again; it is
  // still -1 when the IDE had no icon.
  return collection_.IndexOf(name);
}

const pide::TImage* TImageService::GetImage(TImageIndex index) const {
  if (index < 0 || index >= collection_.Count()) return nullptr;
  // Points into the collection's vector, so registering a new name can invalidate it; use the
  // pointer at once and keep the index instead.
  return &collection_.Image(index);
}

std::shared_ptr<IImageService> CreateImageService(pide::IIdeServices& ide) { return std::make_shared<TImageService>(ide); }

}  // namespace extension::tessel
