/*
 * Simulates the IDE in memory, so that extension code can be driven without a real one: files,
 * modules, views, timers and menus are plain objects that the caller manipulates through FakeIde.
 * The service classes keep almost no state of their own; they hold references into FakeIde and
 * read or change its members directly. Opening a file stores it on the simulated disk, builds a
 * module with an editor and a view, and brings that view to the front, with file notifications
 * around the steps. A text change ends in FakeSourceEditor::Replace, which keeps the undo step and
 * then tells the buffer's notifiers and the editor service's notifiers. Timer handlers run inside
 * AdvanceTime, which moves the simulated clock. Closing an editor or destroying the IDE cuts the
 * back pointers, because the extension may go on holding those objects.
 */
#include "platform/ide/fake_ide.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "extension/base/exceptions.h"
#include "extension/base/string_comparer.h"

namespace platform::ide {

namespace {

// File names and file extensions are matched through this one comparer, so that the lookups for
// modules, editors, projects, open failures and icons agree on what counts as the same name.
bool fake_same_file(std::string_view a, std::string_view b) {
  return extension::base::DefaultStringComparer().Equals(a, b);
}

// The extension of a file name with its dot (".pas"); "" without one.
std::string fake_file_ext(std::string_view file_name) {
  // The last dot counts only behind the last separator of either kind: in "lib.v2/readme" the dot
  // at 3 lies before the slash at 6, so the answer is "".
  const size_t slash = file_name.find_last_of("\\/");
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(file_name.substr(dot));
}

// Stores the value under the next index of the caller's counter. The counter only grows here, so
// the index of a removed entry is not handed out again, and a map ordered by index also runs in
// the order of registration.
template <class Map, class Value>
int fake_register(Map& map, int& next, Value value) {
  const int index = next++;
  map.emplace(index, std::move(value));
  return index;
}

// Copies the values out of a registration map before they are called. A callback may then add or
// remove registrations without breaking the loop; an entry removed during the round still gets its
// call, and one added has to wait for the next round.
template <class Map>
auto fake_snapshot(const Map& map) {
  std::vector<typename Map::mapped_type> out;
  for (const auto& [index, value] : map) out.push_back(value);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- timers

class FakeTimer final : public ITimer {
 public:
  // The IDE's list holds a raw pointer that the timer enters here and takes out in its destructor.
  // Interval and enabled flag have defaults, so a new timer counts from its creation, even before
  // a handler is set.
  explicit FakeTimer(FakeIde& ide) : ide_(&ide) {
    ide.timers_.push_back(this);
    Restart();
  }
  ~FakeTimer() override {
    // After Detach the IDE and its list are gone, so there is nothing to leave.
    if (ide_ == nullptr) return;
    auto& timers = ide_->timers_;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
  }

  uint32_t Interval() const override { return interval_; }
  void SetInterval(uint32_t milliseconds) override {
    interval_ = milliseconds;
    // A new interval starts the count afresh from the current time: with 1000 ms set at time 0,
    // setting 300 at time 900 makes the timer due at 1200. A disabled timer just stores the value,
    // and SetEnabled works out the due time later.
    if (enabled_) Restart();
  }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    // Enabling a timer that already runs must not push its due time back.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) Restart();
  }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  // An interval of 0 counts as stopped. AdvanceTime relies on this: Fire would add nothing to the
  // due time and the same timer would be picked forever.
  bool Running() const { return ide_ != nullptr && enabled_ && interval_ > 0; }
  std::chrono::system_clock::time_point due() const { return due_; }
  // Called when the IDE is destroyed first; from then on the timer neither runs nor touches the
  // IDE.
  void Detach() { ide_ = nullptr; }
  // Fires once and schedules the next time.
  void Fire() {
    // The next time is set before the handler runs, so a handler that changes the interval or
    // restarts the timer has the last word. Adding to the old due time, not to the current time,
    // keeps the period free of drift.
    due_ += std::chrono::milliseconds(interval_);
    if (handler_) handler_();
  }

 private:
  void Restart() {
    if (ide_ != nullptr) due_ = ide_->Now() + std::chrono::milliseconds(interval_);
  }

  FakeIde* ide_;
  uint32_t interval_ = 1000;  // the class library's default
  bool enabled_ = true;
  std::chrono::system_clock::time_point due_{};
  std::function<void()> handler_;
};

// --------------------------------------------------------------- services

namespace {

// Answers from FakeIde's own module list, current module and group by reference, so changes made
// there show at once without being passed on.
class FakeModuleServices final : public IModuleServices {
 public:
  explicit FakeModuleServices(FakeIde& ide, std::vector<std::shared_ptr<IModule>>& modules,
                              std::shared_ptr<IModule>& current, std::shared_ptr<FakeProjectGroup>& group)
      : ide_(ide), modules_(modules), current_(current), group_(group) {}

  std::shared_ptr<IProjectGroup> MainProjectGroup() const override { return group_; }
  std::shared_ptr<IModule> CurrentModule() const override { return current_; }
  int ModuleCount() const override { return static_cast<int>(modules_.size()); }
  // An index out of range, a negative one included, throws std::out_of_range from at().
  std::shared_ptr<IModule> Modules(int index) const override { return modules_.at(static_cast<size_t>(index)); }
  std::shared_ptr<IModule> FindModule(const std::string& file_name) const override {
    // Module names are tried for the whole list first, so a module with exactly this name wins
    // over a project that merely has it as one of its files.
    for (const auto& m : modules_) {
      if (fake_same_file(m->FileName(), file_name)) return m;
    }
    // A project is also found by its main source, as the IDE finds it.
    for (const auto& m : modules_) {
      if (!std::dynamic_pointer_cast<IProject>(m)) continue;
      for (int i = 0; i < m->ModuleFileCount(); ++i) {
        if (auto e = m->ModuleFileEditors(i); e && fake_same_file(e->FileName(), file_name)) return m;
      }
    }
    return nullptr;
  }
  // Answers the open module or opens the file from the simulated disk. An already open module is
  // returned before the prepared failures are looked at, so an entry in open_failures affects only
  // files that are not open yet.
  std::shared_ptr<IModule> OpenModule(const std::string& file_name) override {
    if (auto found = FindModule(file_name)) return found;
    for (const auto& [name, message] : ide_.open_failures) {
      if (fake_same_file(name, file_name)) throw extension::base::EInOutError(message);
    }
    auto text = ide_.Disk().read_bytes(file_name);
    // A file missing from the simulated disk fails with the same exception type as a prepared
    // failure, so callers meet one kind of error.
    if (!text) {
      throw extension::base::EInOutError(
          fmt::format("Cannot open file \"{}\". The system cannot find the file specified.", file_name));
    }
    // The module takes the file's name as the disk spells it.
    return ide_.OpenFile(ide_.Disk().resolve(file_name).value_or(file_name), std::move(*text))->Module();
  }

 private:
  FakeIde& ide_;
  std::vector<std::shared_ptr<IModule>>& modules_;
  std::shared_ptr<IModule>& current_;
  std::shared_ptr<FakeProjectGroup>& group_;
};

class FakeEditorServices final : public IEditorServices {
 public:
  FakeEditorServices(FakeIde& ide, std::weak_ptr<FakeEditView>& top) : ide_(ide), top_(top) {}
  // The top view is held weakly, so this is null when no view is in front or when the view no
  // longer exists.
  std::shared_ptr<IEditView> TopView() const override { return top_.lock(); }
  int AddNotifier(std::shared_ptr<IEditServicesNotifier> notifier) override {
    return fake_register(notifiers, next_, std::move(notifier));
  }
  void RemoveNotifier(int index) override { notifiers.erase(index); }
  // The first entry whose id matches exactly gives the margin; an unknown id gives no value, which
  // callers can tell apart from a margin of 0.
  std::optional<int> RightMargin(std::string_view options_id) const override {
    for (const auto& [id, margin] : ide_.right_margins) {
      if (id == options_id) return margin;
    }
    return std::nullopt;
  }

  // Public because FakeIde itself delivers the view events to these notifiers.
  std::map<int, std::shared_ptr<IEditServicesNotifier>> notifiers;

 private:
  FakeIde& ide_;
  std::weak_ptr<FakeEditView>& top_;
  int next_ = 1;
};

// Collects the bindings of a single IKeyboardBinding while its BindKeyboard runs. It lives only
// for that call; FakeKeyboardServices then takes the entries over.
class FakeKeyBindingServices final : public IKeyBindingServices {
 public:
  struct Entry {
    std::vector<TShortCut> keys;
    TKeyBindingProc proc;
    uint32_t flags;
  };
  explicit FakeKeyBindingServices(const std::vector<TShortCut>& failing) : failing_(failing) {}
  void AddKeyBinding(const std::vector<TShortCut>& keys, TKeyBindingProc proc, uint32_t flags, const std::string&,
                     const std::string&) override {
    // The whole key list is checked before anything is stored, so one failing key keeps the other
    // keys of the same call from being bound too.
    for (TShortCut key : keys) {
      if (std::find(failing_.begin(), failing_.end(), key) != failing_.end()) {
        throw extension::base::Exception(fmt::format("Key binding {} is already in use", key));
      }
    }
    entries.push_back({keys, std::move(proc), flags});
  }
  std::vector<Entry> entries;

 private:
  // Refers to FakeIde::failing_keys, the keys that are to be refused.
  const std::vector<TShortCut>& failing_;
};

class FakeKeyboardServices final : public IKeyboardServices {
 public:
  struct Binding {
    std::shared_ptr<IKeyboardBinding> binding;
    std::vector<FakeKeyBindingServices::Entry> entries;
  };
  explicit FakeKeyboardServices(FakeIde& ide) : ide_(ide) {}
  int AddKeyboardBinding(std::shared_ptr<IKeyboardBinding> binding) override {
    FakeKeyBindingServices services(ide_.failing_keys);
    // BindKeyboard runs before an index is taken. If a refused key throws and the binding lets the
    // exception through, nothing has been registered and the entries collected so far are dropped
    // with the local object.
    binding->BindKeyboard(services);
    return fake_register(bindings, next_, Binding{std::move(binding), std::move(services.entries)});
  }
  void RemoveKeyboardBinding(int index) override { bindings.erase(index); }
  std::map<int, Binding> bindings;

 private:
  FakeIde& ide_;
  int next_ = 1;
};

// Keeps the registered option pages and, while the dialog is open, one frame slot for each page at
// the same index. The dialog itself is played by OpenOptionsDialog and CloseOptionsDialog.
class FakeEnvironmentOptions final : public IEnvironmentOptionsServices {
 public:
  void RegisterAddInOptions(std::shared_ptr<IAddInOptions> options) override { pages.push_back(std::move(options)); }
  void UnregisterAddInOptions(const std::shared_ptr<IAddInOptions>& options) override {
    const auto it = std::find(pages.begin(), pages.end(), options);
    if (it == pages.end()) return;
    // The index has to be taken before the erase, which invalidates the iterator.
    const auto index = static_cast<size_t>(it - pages.begin());
    pages.erase(it);
    // Keeps frames lined up with pages when a page leaves while the dialog is open. With the
    // dialog closed frames is empty and there is nothing to remove.
    if (index < frames.size()) frames.erase(frames.begin() + static_cast<ptrdiff_t>(index));
  }
  // Only records the request; no dialog is opened and no frame is created.
  void EditOptions(const std::string& page) override { edited.push_back(page); }
  std::vector<std::shared_ptr<IAddInOptions>> pages;
  std::vector<std::string> edited;  // the pages the dialog was shown at
  std::vector<std::unique_ptr<TCustomFrame>> frames;  // while the dialog is open
};

class FakeAboutBox final : public IAboutBoxServices {
 public:
  explicit FakeAboutBox(FakeIde& ide) : ide_(ide) {}
  int AddPluginInfo(const std::string& title, const std::string& description, const TGraphicArray& icons) override {
    return fake_register(ide_.about_entries, next_, FakeIde::PluginEntry{title, description, icons});
  }
  void RemovePluginInfo(int index) override { ide_.about_entries.erase(index); }

 private:
  FakeIde& ide_;
  int next_ = 1;
};

class FakeSplash final : public ISplashScreenServices {
 public:
  explicit FakeSplash(FakeIde& ide) : ide_(ide) {}
  void AddPluginBitmap(const std::string& title, const TGraphicArray& icons) override {
    // Shares the entry type of the about box; a splash entry has no description, so that part
    // stays empty.
    ide_.splash_entries.push_back({title, {}, icons});
  }

 private:
  FakeIde& ide_;
};

class FakeMainWindow final : public IMainWindowServices {
 public:
  explicit FakeMainWindow(FakeIde& ide) : ide_(ide) {}
  std::shared_ptr<TMenuItem> MainMenu() const override { return ide_.main_menu; }
  int RegisterActionList(std::shared_ptr<TActionList> list, const std::string& category) override {
    // The entries live in FakeIde, where they can be inspected directly; this class adds just the
    // index counter.
    return fake_register(ide_.action_lists, next_, std::make_pair(std::move(list), category));
  }
  void UnregisterActionList(int index) override { ide_.action_lists.erase(index); }

 private:
  FakeIde& ide_;
  int next_ = 1;
};

// Keeps message groups and their messages in FakeIde. Clearing a group or adding to one that does
// not exist does nothing, so a late message to a removed group is dropped quietly.
class FakeMessages final : public IMessageServices {
 public:
  explicit FakeMessages(FakeIde& ide) : ide_(ide) {}
  int AddMessageGroup(const std::string& name) override {
    return fake_register(ide_.message_groups, next_, FakeIde::MessageGroup{name, {}});
  }
  void RemoveMessageGroup(int group) override { ide_.message_groups.erase(group); }
  void ClearMessageGroup(int group) override {
    // Empties the group but keeps it, so its index stays valid for further messages.
    if (auto it = ide_.message_groups.find(group); it != ide_.message_groups.end()) it->second.messages.clear();
  }
  void AddCustomMessage(std::shared_ptr<ICustomMessage> message, int group) override {
    if (auto it = ide_.message_groups.find(group); it != ide_.message_groups.end()) {
      it->second.messages.push_back(std::move(message));
    }
  }
  void ShowMessageView(int group) override { ide_.shown_message_group = group; }

 private:
  FakeIde& ide_;
  int next_ = 1;
};

class FakeTheming final : public IThemingServices {
 public:
  explicit FakeTheming(FakeIde& ide) : ide_(ide) {}
  bool IsThemingEnabled() const override { return ide_.theming_enabled; }
  std::string ActiveTheme() const override { return ide_.active_theme; }
  TStyleServices StyleServices() const override { return ide_.theme_style; }
  // Records the component's address without owning it and changes nothing in the component.
  void ApplyTheme(extension::base::TComponent& component) override { ide_.themed_components.push_back(&component); }
  void RegisterFormClass(std::type_index form_class) override { ide_.themed_form_classes.push_back(form_class); }
  int AddNotifier(std::shared_ptr<IThemingNotifier> notifier) override {
    return fake_register(notifiers, next_, std::move(notifier));
  }
  void RemoveNotifier(int index) override { notifiers.erase(index); }
  std::map<int, std::shared_ptr<IThemingNotifier>> notifiers;

 private:
  FakeIde& ide_;
  int next_ = 1;
};

}  // namespace

class FakePackageServices final : public IPackageServices {
 public:
  explicit FakePackageServices(FakeIde& ide) : ide_(ide) {}
  int PackageCount() const override { return static_cast<int>(ide_.installed_packages.size()); }
  TInstalledPackage Packages(int index) const override {
    // Throws std::out_of_range for an index outside 0..PackageCount() - 1.
    return ide_.installed_packages.at(static_cast<size_t>(index));
  }

 private:
  FakeIde& ide_;
};

// Registers dockable forms under a name that is also their section in a desktop file.
// FakeIde::LoadDesktop and SaveDesktop do the work for the forms registered at that moment.
class FakeDesktop final : public IDesktopServices {
 public:
  explicit FakeDesktop(FakeIde& ide) : ide_(ide) {}
  int RegisterDesktopForm(const std::string& name, std::shared_ptr<IDesktopForm> form) override {
    const int index = next_++;
    ide_.desktop_forms[index] = {name, form};
    // A form registered after a desktop was loaded still gets its saved state here. The form is
    // entered in the map first, so it is already registered when LoadWindowState runs.
    if (ide_.loaded_desktop && ide_.loaded_desktop->section_exists(name)) form->LoadWindowState(*ide_.loaded_desktop, name);
    return index;
  }
  void UnregisterDesktopForm(int index) override { ide_.desktop_forms.erase(index); }

 private:
  FakeIde& ide_;
  int next_ = 1;
};

// Holds the service objects for FakeIde. It is built while FakeIde is still being constructed, so
// the service constructors may store references to the IDE but must not read from it.
struct FakeIde::Services {
  Services(FakeIde& ide)
      : modules(ide, ide.modules_, ide.current_module_, ide.group_),
        editor(ide, ide.top_view_),
        keyboard(ide),
        about(ide),
        splash(ide),
        main_window(ide),
        messages(ide),
        theming(ide),
        packages(ide),
        desktop(ide) {}
  FakeModuleServices modules;
  FakeEditorServices editor;
  FakeKeyboardServices keyboard;
  FakeEnvironmentOptions options;
  FakeAboutBox about;
  FakeSplash splash;
  FakeMainWindow main_window;
  FakeMessages messages;
  FakeTheming theming;
  FakePackageServices packages;
  FakeDesktop desktop;
};

// ------------------------------------------------------------ edit control

int32_t FakeEditControl::CaretX() const {
  // The control holds its view weakly. Once the view is gone the caret reads as 0, a value outside
  // the columns and lines that count from 1.
  auto view = view_.lock();
  return view ? view->CursorPos().Col : 0;
}

int32_t FakeEditControl::CaretY() const {
  auto view = view_.lock();
  return view ? view->CursorPos().Line : 0;
}

int FakeEditControl::AddCaretHandler(std::function<void()> handler) {
  return fake_register(handlers_, next_handler_, std::move(handler));
}

void FakeEditControl::RemoveCaretHandler(int id) { handlers_.erase(id); }

void FakeEditControl::FireCaretEvent() {
  // Works on copies of the handlers, so a handler may remove itself or others while it runs; an
  // empty handler is skipped.
  for (const auto& handler : fake_snapshot(handlers_)) {
    if (handler) handler();
  }
}

void FakeEditControl::AddFoldableBlock(int32_t first_line, int32_t last_line) {
  // Both lines belong to the block, and a new block starts unfolded.
  blocks_.push_back({first_line, last_line, false});
}

// Matches the block's first line exactly, not any line inside it; with two blocks starting at the
// same line, the one added first is found.
const FakeEditControl::Block* FakeEditControl::BlockAt(int32_t first_line) const {
  for (const auto& b : blocks_) {
    if (b.first == first_line) return &b;
  }
  return nullptr;
}

bool FakeEditControl::Elide(int32_t line) {
  // BlockAt is const so that the queries can share it. Taking the const away is legitimate here
  // because Elide is not const, so the blocks themselves can be changed.
  auto* block = const_cast<Block*>(BlockAt(line));
  // False also for a block that is already folded, so true means that this call changed something.
  if (block == nullptr || block->elided) return false;
  block->elided = true;
  return true;
}

bool FakeEditControl::Unelide(int32_t line) {
  auto* block = const_cast<Block*>(BlockAt(line));
  // Mirror of Elide: a block that is not folded gives false and stays as it is.
  if (block == nullptr || !block->elided) return false;
  block->elided = false;
  return true;
}

bool FakeEditControl::BlockIsElided(int32_t line) const {
  const Block* block = BlockAt(line);
  return block != nullptr && block->elided;
}

bool FakeEditControl::LineIsElided(int32_t line) const {
  // A folded block keeps its first line visible.
  return std::any_of(blocks_.begin(), blocks_.end(),
                     [line](const Block& b) { return b.elided && line > b.first && line <= b.last; });
}

// Unlike LineIsElided this counts the block's first line too and does not ask whether the block is
// folded.
bool FakeEditControl::IsInElisionBlock(int32_t line) const {
  return std::any_of(blocks_.begin(), blocks_.end(), [line](const Block& b) { return line >= b.first && line <= b.last; });
}

int32_t FakeEditControl::GetPreviousUnElidedLine(int32_t line) const {
  for (int32_t l = line - 1; l >= 1; --l) {
    if (!LineIsElided(l)) return l;
  }
  return 1;
}

// --------------------------------------------------------------- edit view

std::shared_ptr<ISourceEditor> FakeEditView::Buffer() const { return buffer_.lock(); }

void FakeEditView::SetCursorPos(TOTAEditPos position) {
  const TOTAEditPos old = cursor_;
  cursor_ = position;
  if (!control_) return;
  // The control's two events: the line first, then the column.
  if (old.Line != position.Line) control_->FireCaretEvent();
  if (old.Col != position.Col) control_->FireCaretEvent();
}

// Scrolls by the least amount, and only vertically. The visible rows are top_row_ up to top_row_ +
// view_size.Line - 1.
void FakeEditView::MoveViewToCursor() {
  if (cursor_.Line < top_row_) {
    top_row_ = cursor_.Line;
  } else if (cursor_.Line >= top_row_ + view_size.Line) {
    top_row_ = cursor_.Line - view_size.Line + 1;
  }
}

void FakeEditView::SetTopLeft(int32_t top_row, int32_t left_col) {
  // Zero or a negative number leaves that coordinate as it was, so a caller can set one without
  // the other.
  if (top_row > 0) top_row_ = top_row;
  if (left_col > 0) left_col_ = left_col;
}

void FakeEditView::ShowWindow() {
  ++window_shown;
  // Once the editor is closed or the IDE destroyed, ide_ is null and the call is merely counted.
  // The view must be owned by a shared_ptr, as AddView creates it, for shared_from_this to work.
  if (ide_ != nullptr) ide_->ActivateView(shared_from_this());
}

// Finds a line by scanning from the start of the buffer, so the cost grows with the line number.
// Lines count from 1; the result is without its line break and is "" for a line before the first
// or after the last, for an empty line and for a buffer that no longer exists.
std::string FakeEditView::LineText(int32_t line) const {
  auto buffer = buffer_.lock();
  if (!buffer || line < 1) return {};
  const std::string& text = buffer->TextRef();
  size_t start = 0;
  for (int32_t l = 1; l < line; ++l) {
    const size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string::npos) return {};
    start = brk + ((text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1);
  }
  const size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

// In UTF-8 the bytes after the first one of a sequence have the form 10xxxxxx.
bool fake_is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Columns count characters (a UTF-8 sequence is one) with tabs expanded;
// beyond the line's end the editor's virtual space goes on column by column.
TOTAEditPos FakeEditView::CharPosToEditPos(TOTACharPos position) const {
  // CharIndex is a byte offset from 0 and Col a screen column from 1, so the bytes before the
  // offset are walked and their widths added up.
  const std::string line = LineText(position.Line);
  int32_t col = 1;
  const int32_t index = std::max<int32_t>(position.CharIndex, 0);
  // A negative offset is treated as 0, and the walk stops at the line's end even when the offset
  // goes further.
  const auto stop = static_cast<size_t>(std::min<int64_t>(index, static_cast<int64_t>(line.size())));
  for (size_t i = 0; i < stop; ++i) {
    if (line[i] == '\t') {
      // Moves to the column after the next tab stop. With tab_width 4, columns 1 to 4 all lead to
      // 5, and column 5 leads to 9.
      col = ((col - 1) / tab_width + 1) * tab_width + 1;
    } else if (!fake_is_continuation(line[i])) {
      // Only the first byte of a sequence counts, so an offset that points into the middle of a
      // character gives the column after it.
      ++col;
    }
  }
  // One column for each position beyond the line's end: in "ab" offset 5 gives 3 + (5 - 2) = 6.
  if (index > static_cast<int32_t>(line.size())) col += index - static_cast<int32_t>(line.size());
  return {col, position.Line};
}

// The reverse of CharPosToEditPos: steps over whole characters as long as the next one still
// starts at or before the wanted column, and answers the byte offset reached.
TOTACharPos FakeEditView::EditPosToCharPos(TOTAEditPos position) const {
  const std::string line = LineText(position.Line);
  int32_t col = 1;
  size_t i = 0;
  while (i < line.size()) {
    int32_t next = col;
    if (line[i] == '\t') {
      next = ((col - 1) / tab_width + 1) * tab_width + 1;
    } else {
      ++next;
    }
    // A column inside a tab falls back to the tab's own offset. With tab_width 4, column 3 in a
    // line starting with a tab gives 0, because the next character would start at column 5.
    if (next > position.Col) break;
    col = next;
    ++i;
    while (i < line.size() && fake_is_continuation(line[i])) ++i;
  }
  int32_t index = static_cast<int32_t>(i);
  // Continues into virtual space and so matches the other direction: in "ab" the walk ends at
  // offset 2 and column 3, and column 6 gives 2 + 3 = 5.
  if (i == line.size() && position.Col > col) index += position.Col - col;
  return {index, position.Line};
}

// ------------------------------------------------------------ edit writer

class FakeEditWriter final : public IEditWriter {
 public:
  explicit FakeEditWriter(std::shared_ptr<FakeSourceEditor> editor)
      : editor_(std::move(editor)), generation_(editor_->generation_) {
    // Room for the old text and an eighth more, so that typical insertions need no further
    // allocation.
    out_.reserve(editor_->text_.size() + editor_->text_.size() / 8);
  }

  void CopyTo(int64_t position) override {
    Check(position);
    out_.append(editor_->text_, static_cast<size_t>(pos_), static_cast<size_t>(position - pos_));
    pos_ = position;
  }
  void DeleteTo(int64_t position) override {
    Check(position);
    // Deleting is just moving on without copying.
    pos_ = position;
  }
  void Insert(std::string_view text) override {
    CheckBuffer();
    // The position stays where it is, since it counts old text only; several insertions in a row
    // appear in the order of the calls.
    out_.append(text);
  }
  int64_t CurrentPos() const override { return pos_; }
  void Commit() override {
    CheckBuffer();
    if (committed_) throw extension::base::EInvalidOperation("The writer has been committed");
    // A prepared failure hits one commit. It is cleared before the throw and comes before any
    // change, so the buffer keeps its text and the same writer could commit again.
    if (editor_->fail_next_commit) {
      std::string message = std::move(*editor_->fail_next_commit);
      editor_->fail_next_commit.reset();
      throw extension::base::Exception(std::move(message));
    }
    // Has to come before Replace, which moves the old text away; it adds whatever the caller has
    // not copied or deleted yet.
    CopyTo(static_cast<int64_t>(editor_->text_.size()));
    committed_ = true;
    ++editor_->writes;
    // Undoable, so a single Undo takes back everything this writer did. Replace also raises the
    // generation, and from then on CheckBuffer refuses further edits through this writer.
    editor_->Replace(std::move(out_), true);
  }

 private:
  // Positions are meaningful only for the text the writer started from. Any replacement in
  // between, be it typing, Undo or another writer's commit, raises the generation and makes this
  // writer useless.
  void CheckBuffer() const {
    if (editor_->closed_ || editor_->generation_ != generation_) {
      throw extension::base::EInvalidOperation("The buffer changed while a writer was open");
    }
  }
  // A writer only moves forward, within the old text.
  void Check(int64_t position) const {
    CheckBuffer();
    // Staying at the current position is allowed and has no effect; so is the end of the text.
    if (position < pos_ || position > static_cast<int64_t>(editor_->text_.size())) {
      throw extension::base::EArgumentOutOfRangeException(
          fmt::format("Writer position {} outside {}..{}", position, pos_, editor_->text_.size()));
    }
  }

  std::shared_ptr<FakeSourceEditor> editor_;
  // The buffer's generation when the writer was created. It is read through editor_, so it must
  // stay declared after that member.
  uint64_t generation_;
  std::string out_;
  int64_t pos_ = 0;
  bool committed_ = false;
};

// ----------------------------------------------------------- source editor

FakeSourceEditor::FakeSourceEditor(FakeIde& ide, std::string file_name, std::string text)
    : ide_(&ide), file_name_(std::move(file_name)), text_(std::move(text)), modified_(ide.Now()) {}

void FakeSourceEditor::Show() {
  // Brings the first view to the front. Without a view, or when the IDE is gone, nothing happens.
  if (!views_.empty() && ide_ != nullptr) ide_->ActivateView(views_.front());
}

int FakeSourceEditor::AddNotifier(std::shared_ptr<IEditorNotifier> notifier) {
  return fake_register(notifiers_, next_notifier_, std::move(notifier));
}

void FakeSourceEditor::RemoveNotifier(int index) { notifiers_.erase(index); }

std::shared_ptr<IEditView> FakeSourceEditor::EditViews(int index) const {
  // Throws std::out_of_range for an index that does not exist, which after Close means every
  // index.
  return views_.at(static_cast<size_t>(index));
}

std::unique_ptr<IEditWriter> FakeSourceEditor::CreateUndoableWriter() {
  if (closed_) throw extension::base::EInvalidOperation("The editor is closed");
  // A prepared failure for one call, cleared before the throw so that the next request succeeds.
  if (fail_next_writer) {
    std::string message = std::move(*fail_next_writer);
    fail_next_writer.reset();
    throw extension::base::Exception(std::move(message));
  }
  return std::make_unique<FakeEditWriter>(shared_from_this());
}

// Takes back the newest step. There is no redo: the text being replaced is not kept anywhere.
void FakeSourceEditor::Undo() {
  if (undo_.empty() || closed_) return;
  std::string previous = std::move(undo_.back());
  undo_.pop_back();
  // Not undoable, because storing the current text would make the next Undo bring back what was
  // just undone.
  Replace(std::move(previous), false);
}

void FakeSourceEditor::Type(std::string text) { Replace(std::move(text), true); }

// The one path by which committed writers, typing and Undo change the text, so undo history,
// generation, time and notifications stay in step.
void FakeSourceEditor::Replace(std::string text, bool undoable) {
  if (undoable) {
    undo_.push_back(std::move(text_));
    // Drops the oldest step once the history exceeds max_undo; Undo can then not go back further
    // than that.
    if (undo_.size() > max_undo) undo_.erase(undo_.begin());
  }
  text_ = std::move(text);
  // Raised before the notifiers run, so a writer that one of them opens starts from the new text
  // and its generation.
  ++generation_;
  if (ide_ != nullptr) {
    modified_ = ide_->Now();
    ide_->BufferModified(*this);
  }
}

// Needs a living IDE, since the view takes a reference to it. The view gets its control and its
// place in the list before the notifiers hear of it, so they can use both right away. It is not
// brought to the front here.
std::shared_ptr<FakeEditView> FakeSourceEditor::AddView(bool with_control) {
  auto view = std::make_shared<FakeEditView>(*ide_, weak_from_this());
  if (with_control) view->control_ = std::make_shared<FakeEditControl>(view);
  views_.push_back(view);
  for (const auto& n : fake_snapshot(notifiers_)) n->ViewNotification(view, TOperation::opInsert);
  return view;
}

// Notifiers get Destroyed while the views are still listed and the editor still counts as open.
// Afterwards the views are cut off from the IDE, so one that the extension holds on to can no
// longer be activated. Text and notifiers stay, but Undo does nothing and new writers are refused.
void FakeSourceEditor::Close() {
  for (const auto& n : fake_snapshot(notifiers_)) n->Destroyed();
  for (const auto& view : views_) {
    if (ide_ != nullptr) ide_->ForgetView(view.get());
    view->ide_ = nullptr;
  }
  views_.clear();
  closed_ = true;
}

// ------------------------------------------------------------------ modules

template <class Interface>
void FakeModuleBase<Interface>::ShowFilename(const std::string& file_name) {
  // Recorded even when no editor has this name, so the request itself can be checked.
  shown_files.push_back(file_name);
  for (const auto& editor : editors_) {
    if (fake_same_file(editor->FileName(), file_name)) {
      // Set before Show, which can run notifiers that ask for the current editor.
      current_ = editor;
      editor->Show();
      return;
    }
  }
}

// ShowFilename is defined in this source file, so its template has to be instantiated here for
// each interface in use; a new kind of module needs its own line.
template class FakeModuleBase<IModule>;
template class FakeModuleBase<IProject>;
template class FakeModuleBase<IProjectGroup>;

// Looks in this configuration first and then up through its parents, so the nearest value wins. A
// value set to "" also ends the search, and "" is the answer when nobody has set the name.
std::string FakeBuildConfiguration::GetValue(const std::string& name) const {
  for (const FakeBuildConfiguration* c = this; c != nullptr;) {
    for (const auto& [key, value] : c->properties_) {
      if (key == name) return value;
    }
    auto parent = c->parent_.lock();
    c = parent.get();
  }
  return {};
}

std::shared_ptr<IBuildConfiguration> FakeBuildConfiguration::PlatformConfiguration(const std::string& platform) const {
  for (const auto& p : platforms_) {
    if (p->platform_ == platform) return p;
  }
  return nullptr;
}

void FakeBuildConfiguration::SetValue(const std::string& name, const std::string& value) {
  for (auto& [key, v] : properties_) {
    if (key == name) {
      // Overwrites in place, so a name occurs once and GetValue finds the latest value.
      v = value;
      return;
    }
  }
  properties_.emplace_back(name, value);
}

std::shared_ptr<FakeBuildConfiguration> FakeBuildConfiguration::AddPlatform(const std::string& platform) {
  // The platform's key extends the configuration's own, as in "Cfg_1" with "Win32" giving
  // "Cfg_1_Win32". With this configuration as parent, the child answers the inherited values until
  // it sets its own.
  auto child = std::make_shared<FakeBuildConfiguration>(name_, key_ + "_" + platform, platform);
  child->parent_ = weak_from_this();
  platforms_.push_back(child);
  return child;
}

std::shared_ptr<FakeBuildConfiguration> FakeConfigurations::Add(const std::string& name,
                                                                const std::shared_ptr<FakeBuildConfiguration>& parent) {
  // The count is taken before the new entry is added, so the keys run "Base", "Cfg_1", "Cfg_2".
  auto config = std::make_shared<FakeBuildConfiguration>(name, all.empty() ? "Base" : "Cfg_" + std::to_string(all.size()));
  // The first configuration becomes the root, and a parent passed for it is ignored. Later ones
  // without a parent hang under the base, so they inherit its values.
  if (!base) {
    base = config;
  } else {
    config->SetParent(parent ? parent : base);
  }
  all.push_back(config);
  return config;
}

std::shared_ptr<IProject> FakeProjectGroup::FindProject(const std::string& file_name) const {
  for (const auto& p : projects) {
    if (fake_same_file(p->FileName(), file_name)) return p;
  }
  return nullptr;
}

// --------------------------------------------------------------------- IDE

FakeIde::FakeIde()
    : now_(std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}), services_(std::make_unique<Services>(*this)) {
  main_menu = std::make_shared<TMenuItem>("MainMenu");
  for (const char* name : {"FileMenu", "ViewMenu", "ToolsMenu", "HelpMenu"}) {
    main_menu->Add(std::make_shared<TMenuItem>(name, name));
  }
}

FakeIde::~FakeIde() {
  // Objects the extension still holds outlive the IDE without reaching it.
  for (FakeTimer* timer : timers_) timer->Detach();
  for (const auto& m : modules_) {
    // Covers projects too, whose main source editors are reached through the same interface. Views
    // and editors are cut separately, as the extension may hold either.
    for (int i = 0; i < m->ModuleFileCount(); ++i) {
      if (auto source = std::dynamic_pointer_cast<FakeSourceEditor>(m->ModuleFileEditors(i))) {
        for (const auto& view : source->views_) view->ide_ = nullptr;
        source->ide_ = nullptr;
      }
    }
  }
}

// Each service can be switched off in offers, and the extension then gets null as from an IDE
// without it. The object behind it and its registrations remain, so switching it on again brings
// them back.
IModuleServices* FakeIde::ModuleServices() { return offers.module_services ? &services_->modules : nullptr; }
IEditorServices* FakeIde::EditorServices() { return offers.editor_services ? &services_->editor : nullptr; }
IKeyboardServices* FakeIde::KeyboardServices() { return offers.keyboard_services ? &services_->keyboard : nullptr; }
IEnvironmentOptionsServices* FakeIde::EnvironmentOptionsServices() {
  return offers.environment_options ? &services_->options : nullptr;
}
IAboutBoxServices* FakeIde::AboutBoxServices() { return offers.about_box ? &services_->about : nullptr; }
ISplashScreenServices* FakeIde::SplashScreenServices() { return offers.splash_screen ? &services_->splash : nullptr; }
IMainWindowServices* FakeIde::MainWindowServices() { return offers.main_window ? &services_->main_window : nullptr; }
IMessageServices* FakeIde::MessageServices() { return offers.message_services ? &services_->messages : nullptr; }
IThemingServices* FakeIde::ThemingServices() { return offers.theming ? &services_->theming : nullptr; }

IPackageServices* FakeIde::PackageServices() { return offers.package_services ? &services_->packages : nullptr; }
IDesktopServices* FakeIde::DesktopServices() { return offers.desktop ? &services_->desktop : nullptr; }

void FakeIde::LoadDesktop(const support::ini::IniFile& desktop) {
  // Kept for forms that register later; RegisterDesktopForm reads it.
  loaded_desktop = desktop;
  // A copy, because a form may register or unregister others while it loads its state.
  auto forms = desktop_forms;
  for (const auto& [index, entry] : forms) {
    if (desktop.section_exists(entry.first)) entry.second->LoadWindowState(*loaded_desktop, entry.first);
  }
}

// Writes a new desktop from the registered forms and leaves the loaded one untouched.
support::ini::IniFile FakeIde::SaveDesktop() {
  support::ini::IniFile desktop;
  auto forms = desktop_forms;
  for (const auto& [index, entry] : forms) {
    // A form that was not created has no state to save and gets no section.
    if (!entry.second->Exists()) continue;
    (void)desktop.write_bool(entry.first, "Visible", entry.second->IsVisible());
    entry.second->SaveWindowState(desktop, entry.first, false);
  }
  return desktop;
}

std::string FakeProject::OptionValue(const std::string& name) const {
  auto it = options.find(name);
  // An option that is not set and one set to "" look the same to the caller.
  return it == options.end() ? std::string() : it->second;
}

int FakeIde::AddNotifier(std::shared_ptr<IIdeNotifier> notifier) {
  return fake_register(ide_notifiers_, next_index_, std::move(notifier));
}

void FakeIde::RemoveNotifier(int index) { ide_notifiers_.erase(index); }

std::optional<TImage> FakeIde::IdeImage(std::string_view name) const {
  for (const auto& [key, image] : ide_images) {
    if (key == name) return image;
  }
  return std::nullopt;
}

std::optional<TImage> FakeIde::FileIcon(std::string_view file_name) {
  // Counts failed lookups too, so a caller's caching of icons can be checked.
  ++file_icon_requests;
  const std::string ext = fake_file_ext(file_name);
  for (const auto& [key, image] : file_icons) {
    // The keys carry the dot, as in ".pas"; a file name without an extension matches nothing.
    if (!ext.empty() && fake_same_file(key, ext)) return image;
  }
  return std::nullopt;
}

std::unique_ptr<ITimer> FakeIde::CreateTimer() { return std::make_unique<FakeTimer>(*this); }

// Runs the due timers in the order of time, however large the span. With timers of 300 and 1000
// ms, advancing by 1000 fires at 300, 600, 900 and then 1000.
void FakeIde::AdvanceTime(std::chrono::milliseconds span) {
  const auto target = now_ + span;
  for (;;) {
    // The next timer is sought afresh after each firing, since a handler may create, destroy or
    // reschedule timers.
    FakeTimer* next = nullptr;
    for (FakeTimer* timer : timers_) {
      // A timer due exactly at the end still fires. Of two due at the same moment the one created
      // first goes first, because the comparison is strict.
      if (timer->Running() && timer->due() <= target && (next == nullptr || timer->due() < next->due())) next = timer;
    }
    if (next == nullptr) break;
    // The handler sees the time it was due at, not the end of the span; the maximum keeps the
    // clock from going back to a due time already passed.
    now_ = std::max(now_, next->due());
    next->Fire();
  }
  now_ = target;
}

int FakeIde::ActiveTimerCount() const {
  // An enabled timer with interval 0 is not counted, as it would never fire.
  return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](FakeTimer* t) { return t->Running(); }));
}

// Builds the module without announcing it, listing it or giving it a view; the callers do that.
// The source editor must stay first, as OpenFile and OpenFileWithoutView take the front one.
std::shared_ptr<FakeModule> FakeIde::MakeModule(const std::string& file_name, std::string text) {
  auto module = std::make_shared<FakeModule>(file_name);
  auto editor = std::make_shared<FakeSourceEditor>(*this, file_name, std::move(text));
  editor->module_ = module;
  module->editors_.push_back(editor);
  // A form of the same name on the disk.
  const std::string ext = fake_file_ext(file_name);
  // Swaps the extension: "Unit1.pas" loses 4 characters and becomes "Unit1.dfm".
  const std::string form = file_name.substr(0, file_name.size() - ext.size()) + ".dfm";
  // A form file opened by itself is its own source and gets no second editor.
  if (ext != ".dfm" && disk_.is_file(form)) {
    auto form_editor = std::make_shared<FakeFormEditor>(form);
    form_editor->module_ = module;
    module->editors_.push_back(form_editor);
  }
  module->current_ = editor;
  return module;
}

void FakeIde::AddModule(const std::shared_ptr<IModule>& module) {
  // New modules go to the end; CloseFile and ActivateNextView treat the end as the most recent.
  modules_.push_back(module);
  current_module_ = module;
}

std::shared_ptr<FakeSourceEditor> FakeIde::OpenFile(const std::string& file_name, std::string text) {
  // Opening a name again replaces the old module, with its closing notification, instead of
  // leaving two modules under one name.
  if (FindFakeModule(file_name)) CloseFile(file_name);
  // The text is copied to the disk here and moved into the editor later, so this has to come
  // first. It also lets a notifier read the file while it is being opened.
  disk_.add_file(file_name, text);
  NotifyFile(TOTAFileNotification::ofnFileOpening, file_name);
  auto module = MakeModule(file_name, std::move(text));
  auto editor = std::static_pointer_cast<FakeSourceEditor>(module->editors_.front());
  auto view = editor->AddView(true);
  AddModule(module);
  ++opened_count;
  // The module is listed and current by now, but the new view comes to the front only afterwards,
  // so TopView still answers the earlier view during this notification.
  NotifyFile(TOTAFileNotification::ofnFileOpened, file_name);
  ActivateView(view);
  return editor;
}

// For a module that is loaded but not shown: no view, no file notifications and no change to
// opened_count or the top view, though the module does become the current one.
std::shared_ptr<FakeSourceEditor> FakeIde::OpenFileWithoutView(const std::string& file_name, std::string text) {
  disk_.add_file(file_name, text);
  auto module = MakeModule(file_name, std::move(text));
  AddModule(module);
  return std::static_pointer_cast<FakeSourceEditor>(module->editors_.front());
}

std::shared_ptr<FakeModule> FakeIde::FindFakeModule(const std::string& file_name) const {
  for (const auto& m : modules_) {
    // The first module with this name decides; if it is a project or a group the answer is null.
    if (fake_same_file(m->FileName(), file_name)) return std::dynamic_pointer_cast<FakeModule>(m);
  }
  return nullptr;
}

std::shared_ptr<FakeSourceEditor> FakeIde::FindEditor(const std::string& file_name) const {
  for (const auto& m : modules_) {
    for (int i = 0; i < m->ModuleFileCount(); ++i) {
      auto e = m->ModuleFileEditors(i);
      // A form editor with this name gives null, since only source editors are answered. The main
      // source of a project is found as well.
      if (fake_same_file(e->FileName(), file_name)) return std::dynamic_pointer_cast<FakeSourceEditor>(e);
    }
  }
  return nullptr;
}

void FakeIde::CloseFile(const std::string& file_name) {
  auto it = std::find_if(modules_.begin(), modules_.end(),
                         [&](const auto& m) { return fake_same_file(m->FileName(), file_name); });
  if (it == modules_.end()) return;
  // Holds the module until the end of the call, after it has left the list.
  std::shared_ptr<IModule> module = *it;
  // Sent while the module is still listed and its views still exist, so notifiers can read them
  // one last time.
  NotifyFile(TOTAFileNotification::ofnFileClosing, module->FileName());
  for (int i = 0; i < module->ModuleFileCount(); ++i) {
    if (auto source = std::dynamic_pointer_cast<FakeSourceEditor>(module->ModuleFileEditors(i))) source->Close();
  }
  modules_.erase(std::find(modules_.begin(), modules_.end(), module));
  if (current_module_ == module) current_module_ = modules_.empty() ? nullptr : modules_.back();
  // May change the current module once more, to the one whose view comes to the front.
  ActivateNextView();
}

// The extension may still own a closed view, so the weak pointer would not expire by itself;
// without this the closed view would stay on top.
void FakeIde::ForgetView(const FakeEditView* view) {
  if (top_view_.lock().get() == view) top_view_.reset();
}

void FakeIde::ActivateNextView() {
  // Closing a file in the background leaves the front view alone.
  if (!top_view_.expired()) return;
  // The last opened module that still shows a view comes to the front.
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    for (int i = 0; i < (*it)->ModuleFileCount(); ++i) {
      auto source = std::dynamic_pointer_cast<FakeSourceEditor>((*it)->ModuleFileEditors(i));
      if (source && !source->closed_ && !source->views_.empty()) {
        ActivateView(source->views_.front());
        return;
      }
    }
  }
}

std::shared_ptr<FakeProjectGroup> FakeIde::OpenProjectGroup(const std::string& file_name) {
  // Only one group is open at a time; the old one and its projects go first.
  CloseProjectGroup();
  NotifyFile(TOTAFileNotification::ofnFileOpening, file_name);
  group_ = std::make_shared<FakeProjectGroup>(file_name);
  modules_.push_back(group_);
  NotifyFile(TOTAFileNotification::ofnFileOpened, file_name);
  return group_;
}

std::shared_ptr<FakeProject> FakeIde::AddProject(const std::string& file_name, const std::string& main_source,
                                                 std::string main_text) {
  // A project needs a group, so one is opened with its own notifications when there is none.
  if (!group_) OpenProjectGroup("ProjectGroup1.groupproj");
  auto project = std::make_shared<FakeProject>(file_name);
  // Without a main source the project is added with no editor and no view.
  if (!main_source.empty()) {
    disk_.add_file(main_source, main_text);
    auto editor = std::make_shared<FakeSourceEditor>(*this, main_source, std::move(main_text));
    editor->module_ = project;
    editor->AddView(true);
    project->editors_.push_back(editor);
    project->current_ = editor;
  }
  group_->projects.push_back(project);
  // The first project becomes active without a notification; SetActiveProject is the call that
  // sends one.
  if (!group_->active) group_->active = project;
  modules_.push_back(project);
  return project;
}

std::shared_ptr<FakeProject> FakeIde::OpenProject(const std::string& file_name, const std::string& main_source,
                                                  std::string main_text) {
  // AddProject sends nothing for the project itself, so the pair is sent here. If a group has to
  // be created, its own opening and opened notifications fall between these two.
  NotifyFile(TOTAFileNotification::ofnFileOpening, file_name);
  auto project = AddProject(file_name, main_source, std::move(main_text));
  NotifyFile(TOTAFileNotification::ofnFileOpened, file_name);
  return project;
}

// Notifies once, for the group, and not for each project. Modules that do not belong to the group
// stay open, and one of their views may come to the front at the end.
void FakeIde::CloseProjectGroup() {
  if (!group_) return;
  const std::string file_name = group_->FileName();
  NotifyFile(TOTAFileNotification::ofnFileClosing, file_name);
  for (const auto& project : group_->projects) {
    for (const auto& e : project->Editors()) {
      if (auto source = std::dynamic_pointer_cast<FakeSourceEditor>(e)) source->Close();
    }
    // The cast gives the value the list's element type, which std::remove needs for comparing.
    modules_.erase(std::remove(modules_.begin(), modules_.end(), std::static_pointer_cast<IModule>(project)),
                   modules_.end());
  }
  modules_.erase(std::remove(modules_.begin(), modules_.end(), std::static_pointer_cast<IModule>(group_)),
                 modules_.end());
  group_.reset();
  ActivateNextView();
}

void FakeIde::SetActiveProject(const std::shared_ptr<FakeProject>& project) {
  if (!group_) return;
  group_->active = project;
  // Sent even when the project was already active; with no project the file name is "".
  NotifyFile(TOTAFileNotification::ofnActiveProjectChanged, project ? project->FileName() : std::string());
}

void FakeIde::ActivateView(const std::shared_ptr<FakeEditView>& view) {
  // Activating the view that is already in front is silent, so notifiers hear only of real
  // changes.
  if (top_view_.lock() == view) return;
  // Set before the notifiers run, together with the current module, so that both queries already
  // answer for the new view.
  top_view_ = view;
  if (auto buffer = view ? std::dynamic_pointer_cast<FakeSourceEditor>(view->Buffer()) : nullptr) {
    // A buffer without a module leaves the current module as it was.
    if (auto module = buffer->Module()) current_module_ = module;
  }
  for (const auto& n : fake_snapshot(services_->editor.notifiers)) n->EditorViewActivated(view);
}

int FakeIde::EditServicesNotifierCount() const { return static_cast<int>(services_->editor.notifiers.size()); }

// The buffer's own notifiers come first. The editor service's notifiers are then called once for
// each view: twice for a buffer with two views, not at all without a view. The list is copied
// again for each view, so one that unregisters during the first view is skipped for the second.
void FakeIde::BufferModified(FakeSourceEditor& editor) {
  for (const auto& n : fake_snapshot(editor.notifiers_)) n->Modified();
  for (const auto& view : editor.views_) {
    for (const auto& n : fake_snapshot(services_->editor.notifiers)) n->EditorViewModified(view);
  }
}

void FakeIde::QuerySave() {
  for (const auto& n : fake_snapshot(ide_notifiers_)) n->BeforeSaveQuery();
}

void FakeIde::NotifyFile(TOTAFileNotification code, const std::string& file_name) {
  for (const auto& n : fake_snapshot(ide_notifiers_)) {
    // Each notifier starts with its own false, so an earlier one's answer does not reach the next.
    bool cancel = false;
    n->FileNotification(code, file_name, cancel);
  }
}

// Offers the key to the newest binding first. A procedure that does not answer krHandled passes it
// on to the next entry and then to older bindings; the first that handles it ends the search.
TKeyBindingResult FakeIde::PressKey(TShortCut key) {
  const auto& bindings = services_->keyboard.bindings;
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    for (const auto& entry : it->second.entries) {
      if (std::find(entry.keys.begin(), entry.keys.end(), key) == entry.keys.end()) continue;
      TKeyBindingResult result = TKeyBindingResult::krUnhandled;
      entry.proc(key, result);
      if (result == TKeyBindingResult::krHandled) return result;
    }
  }
  return TKeyBindingResult::krUnhandled;
}

// Lists the keys in the order of registration; a key bound twice appears twice.
std::vector<TShortCut> FakeIde::BoundKeys() const {
  std::vector<TShortCut> keys;
  for (const auto& [index, binding] : services_->keyboard.bindings) {
    for (const auto& entry : binding.entries) keys.insert(keys.end(), entry.keys.begin(), entry.keys.end());
  }
  return keys;
}

int FakeIde::KeyboardBindingCount() const { return static_cast<int>(services_->keyboard.bindings.size()); }

void FakeIde::OpenOptionsDialog() {
  auto& options = services_->options;
  options.frames.clear();
  for (const auto& page : options.pages) {
    const TCustomFrameClass frame_class = page->GetFrameClass();
    // A page without a frame class gets an empty slot, which keeps frames and pages at the same
    // indexes; its FrameCreated then receives null.
    options.frames.push_back(frame_class ? frame_class() : nullptr);
    page->FrameCreated(options.frames.back().get());
  }
}

bool FakeIde::CloseOptionsDialog(bool accepted) {
  auto& options = services_->options;
  // A copy, so that pages may unregister themselves in DialogClosed.
  const auto pages = options.pages;
  if (accepted) {
    for (const auto& page : pages) {
      // Every page must agree before one is told of the closing. The first refusal leaves the
      // dialog open with its frames; cancelling asks no page.
      if (!page->ValidateContents()) return false;
    }
  }
  // The frames are still alive here, so a page can read its controls; they are destroyed right
  // after.
  for (const auto& page : pages) page->DialogClosed(accepted);
  options.frames.clear();
  return true;
}

std::vector<std::shared_ptr<IAddInOptions>> FakeIde::OptionsPages() const { return services_->options.pages; }

std::vector<std::string> FakeIde::EditedOptionsPages() const { return services_->options.edited; }

TCustomFrame* FakeIde::OptionsFrame(int index) const {
  const auto& frames = services_->options.frames;
  // Null for a closed dialog, an index past the end and a page without a frame. A negative index
  // turns into a huge one and gives null as well.
  return static_cast<size_t>(index) < frames.size() ? frames[static_cast<size_t>(index)].get() : nullptr;
}

void FakeIde::ChangeTheme(const std::string& name, TRgb window_color) {
  const auto notifiers = fake_snapshot(services_->theming.notifiers);
  // The old theme's name and colour still apply during this call.
  for (const auto& n : notifiers) n->ChangingTheme();
  active_theme = name;
  theme_style.WindowColor = window_color;
  // The list is copied a second time, so a notifier added during ChangingTheme hears ChangedTheme
  // and one removed there does not.
  for (const auto& n : fake_snapshot(services_->theming.notifiers)) n->ChangedTheme();
}

int FakeIde::ThemingNotifierCount() const { return static_cast<int>(services_->theming.notifiers.size()); }

}  // namespace platform::ide
