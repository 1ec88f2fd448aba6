#pragma once
// The host's source editors on Qt: a plain-text widget with a gutter (line
// numbers, fold markers of "///" blocks), the editor buffer and its view as
// the IDE's interfaces. A writer's commit is one edit block of the
// document, so one undo step.

#include <QPlainTextEdit>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ide-host/editor_text.h"
#include "platform/ide/editor.h"
#include "support/error/error.h"

namespace platform::ide_host {

class TCodeEditor;

// The gutter beside the text: line numbers, and a marker on the first line
// of each foldable block ("-" open, "+" folded); a click on it folds.
class TEditorGutter final : public QWidget {
 public:
  explicit TEditorGutter(TCodeEditor* editor);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TCodeEditor* editor_;
};

class TCodeEditor final : public QPlainTextEdit {
 public:
  explicit TCodeEditor(QWidget* parent = nullptr);

  // Foldable blocks of the current text.
  const std::vector<TFoldBlock>& Blocks() const { return blocks_; }
  bool Elide(int32_t line);
  bool Unelide(int32_t line);
  bool BlockIsElided(int32_t line) const { return elided_.count(line) != 0; }
  bool LineIsElided(int32_t line) const;
  bool IsInElisionBlock(int32_t line) const;
  // 1-based line and display column of the caret.
  int32_t CaretLine() const;
  int32_t CaretColumn() const;
  int TabWidth() const { return 8; }
  int GutterWidth() const;
  void PaintGutter(QPaintEvent* event);
  void GutterClicked(int y);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void RefreshBlocks();
  void ApplyVisibility();
  void MarkCaretLine();
  const TFoldBlock* BlockAt(int32_t first_line) const;

  TEditorGutter* gutter_;
  std::vector<TFoldBlock> blocks_;
  std::set<int32_t> elided_;
};

class THostSourceEditor;

class THostEditControl final : public ide::IEditControl {
 public:
  explicit THostEditControl(THostSourceEditor* owner) : owner_(owner) {}
  int32_t CaretX() const override;
  int32_t CaretY() const override;
  int AddCaretHandler(std::function<void()> handler) override;
  void RemoveCaretHandler(int id) override { handlers_.erase(id); }
  bool Elide(int32_t line) override;
  bool Unelide(int32_t line) override;
  bool BlockIsElided(int32_t line) const override;
  bool LineIsElided(int32_t line) const override;
  bool IsInElisionBlock(int32_t line) const override;
  int32_t GetPreviousUnElidedLine(int32_t line) const override;
  bool CanFocus() const override;
  void SetFocus() override;
  // The caret moved: handlers once for a new line, once for a new column.
  void CaretMoved();

 private:
  THostSourceEditor* owner_;
  std::map<int, std::function<void()>> handlers_;
  int next_id_ = 1;
  int32_t last_line_ = 1;
  int32_t last_column_ = 1;
};

class THostEditView final : public ide::IEditView {
 public:
  THostEditView(std::weak_ptr<THostSourceEditor> buffer, std::shared_ptr<THostEditControl> control)
      : buffer_(std::move(buffer)), control_(std::move(control)) {}
  std::shared_ptr<ide::ISourceEditor> Buffer() const override;
  ide::TOTAEditPos CursorPos() const override;
  void SetCursorPos(ide::TOTAEditPos position) override;
  void MoveViewToCursor() override;
  int32_t TopRow() const override;
  void SetTopLeft(int32_t top_row, int32_t left_col) override;
  ide::TOTAEditPos ViewSize() const override;
  void Paint() override;
  ide::TOTAEditPos CharPosToEditPos(ide::TOTACharPos position) const override;
  ide::TOTACharPos EditPosToCharPos(ide::TOTAEditPos position) const override;
  std::shared_ptr<ide::IEditControl> EditControl() const override { return control_; }
  void ShowWindow() override;

 private:
  std::weak_ptr<THostSourceEditor> buffer_;
  std::shared_ptr<THostEditControl> control_;
};

class THostSourceEditor final : public ide::ISourceEditor, public std::enable_shared_from_this<THostSourceEditor> {
 public:
  // `show` brings the editor's tab to the front.
  static std::shared_ptr<THostSourceEditor> Create(std::string file_name, const std::string& text,
                                                   std::function<void(THostSourceEditor&)> show);
  ~THostSourceEditor() override;

  std::string FileName() const override { return file_name_; }
  std::shared_ptr<ide::IModule> Module() const override { return module_.lock(); }
  void Show() override;
  std::string Text() const override;
  std::chrono::system_clock::time_point ModificationTime() const override { return modified_; }
  int AddNotifier(std::shared_ptr<ide::IEditorNotifier> notifier) override;
  void RemoveNotifier(int index) override { notifiers_.erase(index); }
  int EditViewCount() const override { return widget_ ? 1 : 0; }
  std::shared_ptr<ide::IEditView> EditViews(int index) const override;
  std::unique_ptr<ide::IEditWriter> CreateUndoableWriter() override;
  void Undo() override;

  void SetModule(std::weak_ptr<ide::IModule> module) { module_ = std::move(module); }
  TCodeEditor* Widget() const { return widget_; }
  const std::shared_ptr<THostEditView>& View() const { return view_; }
  // Replaces the text as one undoable step (a writer's commit).
  void ReplaceText(const std::string& text);
  // The editor closes: notifiers told Destroyed, the widget dropped.
  void Close();
  bool Dirty() const;
  // Writes the text to the file (replaced whole, or left as it was on a
  // failure); notifiers hear BeforeSave and AfterSave.
  support::Status Save();
  // Runs after the notifiers on every change (the editor services' event).
  std::function<void(THostSourceEditor&)> OnModified;
  // Runs the extension's handlers (notifiers, caret handlers) that Qt's
  // signals reach: the host catches what they raise.
  std::function<void(const std::function<void()>&)> Guard;
  void Guarded(const std::function<void()>& body) {
    if (Guard) Guard(body);
    else body();
  }

 private:
  THostSourceEditor(std::string file_name, bool crlf) : file_name_(std::move(file_name)), crlf_(crlf) {}
  void ContentsChanged();

  std::string file_name_;
  bool crlf_;
  std::weak_ptr<ide::IModule> module_;
  QPointer<TCodeEditor> widget_;
  std::shared_ptr<THostEditControl> control_;
  std::shared_ptr<THostEditView> view_;
  std::function<void(THostSourceEditor&)> show_;
  std::chrono::system_clock::time_point modified_ = std::chrono::system_clock::now();
  std::map<int, std::shared_ptr<ide::IEditorNotifier>> notifiers_;
  int next_notifier_ = 1;
};

}  // namespace platform::ide_host
