/*
 * Connects a Qt plain-text widget to the IDE's editor interfaces. THostSourceEditor owns the
 * widget and passes its signals on to notifiers and caret handlers, while the view and the control
 * reach the widget through the editor and fall back to plain defaults once it is gone. Text leaves
 * and enters as UTF-8 with the file's line ends, but the widget holds UTF-16 with single line
 * breaks, so positions are converted on the way. Folding is kept as a set of first lines, matched
 * anew against the blocks found after each text change.
 */
#include "platform/ide-host/qt/host_editor.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include <stdexcept>

#include "platform/fs/local_file.h"
#include "support/core/line_ends.h"

namespace platform::ide_host {

namespace {

// The UTF-16 length of the first `bytes` bytes of `text`.
int host_editor_utf16_length(const std::string& text, size_t bytes) {
  // Decoding the prefix gives the count: "é" is two bytes but one unit, and a character outside
  // the basic plane is four bytes and two units. The cut must fall between characters, since a
  // split one decodes to a replacement character.
  return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).size());
}

// Collects edits in a composer over a copy of the text; the document is untouched until Commit, so
// a writer dropped before that changes nothing. The weak pointer keeps a forgotten writer from
// holding the editor alive.
class THostEditWriter final : public ide::IEditWriter {
 public:
  explicit THostEditWriter(std::weak_ptr<THostSourceEditor> editor, std::string text)
      : editor_(std::move(editor)), composer_(std::move(text)) {}
  void CopyTo(int64_t position) override { composer_.CopyTo(position); }
  void DeleteTo(int64_t position) override { composer_.DeleteTo(position); }
  void Insert(std::string_view text) override { composer_.Insert(text); }
  int64_t CurrentPos() const override { return composer_.CurrentPos(); }
  void Commit() override {
    auto editor = editor_.lock();
    if (!editor) throw std::runtime_error("The editor is closed");
    editor->ReplaceText(composer_.Finish());
  }

 private:
  std::weak_ptr<THostSourceEditor> editor_;
  TTextComposer composer_;
};

}  // namespace

// ---- gutter and widget ----

TEditorGutter::TEditorGutter(TCodeEditor* editor) : QWidget(editor), editor_(editor) {}
QSize TEditorGutter::sizeHint() const { return {editor_->GutterWidth(), 0}; }
void TEditorGutter::paintEvent(QPaintEvent* event) { editor_->PaintGutter(event); }
void TEditorGutter::mousePressEvent(QMouseEvent* event) { editor_->GutterClicked(event->position().toPoint().y()); }

// The gutter is a child widget laid over the left viewport margin, so the margin has to follow
// GutterWidth whenever the number of lines changes.
TCodeEditor::TCodeEditor(QWidget* parent) : QPlainTextEdit(parent), gutter_(new TEditorGutter(this)) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // The tab stop on screen must equal TabWidth spaces, or the columns computed from bytes would
  // not match what the user sees.
  setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * TabWidth());
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    // A scroll moves the pixels already painted; otherwise only the strip beside the changed text
    // is repainted.
    if (dy != 0) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  });
  connect(document(), &QTextDocument::contentsChanged, this, [this] { RefreshBlocks(); });
  // The caret's line is marked, so a jump to a message's line shows.
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { MarkCaretLine(); });
  setViewportMargins(GutterWidth(), 0, 0, 0);
}

int TCodeEditor::GutterWidth() const {
  int digits = 1;
  // Counts decimal digits: 120 lines go 120, 12, 1 and give 3. The two extra digit widths leave
  // room for the fold marker, so 120 lines take 8 pixels plus five digit widths.
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * (digits + 2);
}

void TCodeEditor::MarkCaretLine() {
  QTextEdit::ExtraSelection line;
  line.format.setBackground(palette().color(QPalette::AlternateBase));
  line.format.setProperty(QTextFormat::FullWidthSelection, true);
  line.cursor = textCursor();
  line.cursor.clearSelection();
  // This call replaces the widget's whole list of extra selections, so any other highlight made
  // that way has to be added to this same list.
  setExtraSelections({line});
}

void TCodeEditor::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  // A theme change recolours the caret's line.
  if (event->type() == QEvent::PaletteChange) MarkCaretLine();
}

void TCodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  gutter_->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

void TCodeEditor::PaintGutter(QPaintEvent* event) {
  QPainter painter(gutter_);
  painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  const int line_height = fontMetrics().height();
  const int marker_width = fontMetrics().horizontalAdvance(QLatin1Char('+')) + 4;
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible()) {
      const int32_t line = block.blockNumber() + 1;
      painter.drawText(0, top, gutter_->width() - marker_width - 2, line_height, Qt::AlignRight,
                       QString::number(line));
      if (BlockAt(line) != nullptr)
        painter.drawText(gutter_->width() - marker_width, top, marker_width, line_height, Qt::AlignCenter,
                         BlockIsElided(line) ? QStringLiteral("+") : QStringLiteral("-"));
      top += qRound(blockBoundingRect(block).height());
    }
    block = block.next();
  }
}

void TCodeEditor::GutterClicked(int y) {
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    if (!block.isVisible()) continue;
    const QRectF rect = blockBoundingGeometry(block).translated(contentOffset());
    if (rect.top() > y) break;
    if (y < rect.bottom()) {
      const int32_t line = block.blockNumber() + 1;
      if (BlockAt(line) != nullptr) {
        // Elide refuses a block that is already folded, and that refusal makes the click a toggle.
        if (!Elide(line)) Unelide(line);
      }
      return;
    }
  }
}

// Runs on each change of the text. Line numbers are the only link between old folds and new
// blocks, so a fold whose line no longer starts a block is dropped and its lines show again.
void TCodeEditor::RefreshBlocks() {
  std::vector<TFoldBlock> blocks = FindDocCommentBlocks(toPlainText().toStdString());
  // A folded block stays folded while a block still starts at its line.
  std::set<int32_t> kept;
  for (int32_t line : elided_)
    for (const auto& b : blocks)
      if (b.First == line) kept.insert(line);
  // Ordinary typing leaves both sets equal, which spares a new layout of the whole document on
  // each key.
  const bool changed = kept != elided_ || blocks != blocks_;
  blocks_ = std::move(blocks);
  elided_ = std::move(kept);
  if (changed) ApplyVisibility();
}

const TFoldBlock* TCodeEditor::BlockAt(int32_t first_line) const {
  for (const auto& b : blocks_)
    if (b.First == first_line) return &b;
  return nullptr;
}

// Brings the document's blocks in line with elided_. Whatever changes elided_ or blocks_ has to
// call this afterwards, or the screen keeps the old folds.
void TCodeEditor::ApplyVisibility() {
  QTextDocument* doc = document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const bool hidden = LineIsElided(block.blockNumber() + 1);
    // True when the block's state differs from the wanted one, so the others are left alone.
    if (block.isVisible() == hidden) {
      block.setVisible(!hidden);
      // A hidden block must count zero lines, or the scroll bar would still reserve rows for it.
      block.setLineCount(hidden ? 0 : 1);
    }
  }
  // Changing visibility does not lay out the text by itself; marking the document dirty does.
  doc->markContentsDirty(0, doc->characterCount());
  viewport()->update();
  gutter_->update();
}

bool TCodeEditor::Elide(int32_t line) {
  if (BlockAt(line) == nullptr || BlockIsElided(line)) return false;
  elided_.insert(line);
  ApplyVisibility();
  return true;
}

bool TCodeEditor::Unelide(int32_t line) {
  if (!BlockIsElided(line)) return false;
  elided_.erase(line);
  ApplyVisibility();
  return true;
}

// The first line of a folded block stays visible and is not counted: with 3 to 6 folded this holds
// for 4, 5 and 6.
bool TCodeEditor::LineIsElided(int32_t line) const {
  for (const auto& b : blocks_)
    if (line > b.First && line <= b.Last && BlockIsElided(b.First)) return true;
  return false;
}

// Unlike LineIsElided, this includes the first line and does not ask whether the block is folded.
bool TCodeEditor::IsInElisionBlock(int32_t line) const {
  for (const auto& b : blocks_)
    if (line >= b.First && line <= b.Last) return true;
  return false;
}

int32_t TCodeEditor::CaretLine() const { return textCursor().blockNumber() + 1; }

int32_t TCodeEditor::CaretColumn() const {
  const QTextCursor cursor = textCursor();
  // The caret offset is in UTF-16 units, while the column helper takes a byte index, so the text
  // before the caret is converted and its bytes counted.
  const std::string before = cursor.block().text().left(cursor.positionInBlock()).toStdString();
  const std::string line = cursor.block().text().toStdString();
  return ByteIndexToColumn(line, static_cast<int32_t>(before.size()), TabWidth());
}

// ---- edit control ----

int32_t THostEditControl::CaretX() const { return owner_->Widget() ? owner_->Widget()->CaretColumn() : 1; }
int32_t THostEditControl::CaretY() const { return owner_->Widget() ? owner_->Widget()->CaretLine() : 1; }
// Ids start at 1 and are not reused, so removing an old id cannot hit a later handler.
int THostEditControl::AddCaretHandler(std::function<void()> handler) {
  handlers_.emplace(next_id_, std::move(handler));
  return next_id_++;
}
bool THostEditControl::Elide(int32_t line) { return owner_->Widget() && owner_->Widget()->Elide(line); }
bool THostEditControl::Unelide(int32_t line) { return owner_->Widget() && owner_->Widget()->Unelide(line); }
bool THostEditControl::BlockIsElided(int32_t line) const {
  return owner_->Widget() && owner_->Widget()->BlockIsElided(line);
}
bool THostEditControl::LineIsElided(int32_t line) const {
  return owner_->Widget() && owner_->Widget()->LineIsElided(line);
}
bool THostEditControl::IsInElisionBlock(int32_t line) const {
  return owner_->Widget() && owner_->Widget()->IsInElisionBlock(line);
}
int32_t THostEditControl::GetPreviousUnElidedLine(int32_t line) const {
  for (int32_t l = line - 1; l >= 1; --l)
    if (!LineIsElided(l)) return l;
  return 1;
}
bool THostEditControl::CanFocus() const { return owner_->Widget() && owner_->Widget()->isVisible(); }
void THostEditControl::SetFocus() {
  if (owner_->Widget()) owner_->Widget()->setFocus();
}

void THostEditControl::CaretMoved() {
  const int32_t line = CaretY();
  const int32_t column = CaretX();
  // A snapshot: a handler may remove itself.
  auto run = [this] {
    // A handler removed by another one during this pass still runs in it, because the copy keeps
    // it.
    auto copy = handlers_;
    for (auto& [id, h] : copy)
      if (h) h();
  };
  if (line != last_line_) {
    // The new value is stored before the handlers run, so a nested call for the same line does not
    // run them again.
    last_line_ = line;
    run();
  }
  if (column != last_column_) {
    last_column_ = column;
    run();
  }
}

// ---- view ----

std::shared_ptr<ide::ISourceEditor> THostEditView::Buffer() const { return buffer_.lock(); }

ide::TOTAEditPos THostEditView::CursorPos() const { return {control_->CaretX(), control_->CaretY()}; }

// Lines are 1-based here and 0-based in Qt. A line below 1 goes to the first block and one past
// the end to the last block.
void THostEditView::SetCursorPos(ide::TOTAEditPos position) {
  auto buffer = buffer_.lock();
  if (!buffer || !buffer->Widget()) return;
  TCodeEditor* w = buffer->Widget();
  QTextBlock block = w->document()->findBlockByNumber(std::max(0, position.Line - 1));
  if (!block.isValid()) block = w->document()->lastBlock();
  const std::string line = block.text().toStdString();
  // The column becomes a byte index, then a UTF-16 offset in the line. The min keeps a column
  // beyond the end of the line at its end.
  const int32_t byte = ColumnToByteIndex(line, position.Col, w->TabWidth());
  const int32_t in_line = host_editor_utf16_length(line, std::min<size_t>(static_cast<size_t>(byte), line.size()));
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + in_line);
  w->setTextCursor(cursor);
}

void THostEditView::MoveViewToCursor() {
  if (auto b = buffer_.lock(); b && b->Widget()) b->Widget()->ensureCursorVisible();
}

int32_t THostEditView::TopRow() const {
  auto b = buffer_.lock();
  if (!b || !b->Widget()) return 1;
  // QPlainTextEdit scrolls vertically by lines, not pixels, so bar value 0 is row 1.
  return b->Widget()->verticalScrollBar()->value() + 1;
}

void THostEditView::SetTopLeft(int32_t top_row, int32_t left_col) {
  auto b = buffer_.lock();
  if (!b || !b->Widget()) return;
  // A row or column of 0 or less leaves that direction where it is. The horizontal bar works in
  // pixels, hence the factor of one space's width.
  if (top_row > 0) b->Widget()->verticalScrollBar()->setValue(top_row - 1);
  if (left_col > 0)
    b->Widget()->horizontalScrollBar()->setValue((left_col - 1) *
                                                 b->Widget()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
}

ide::TOTAEditPos THostEditView::ViewSize() const {
  auto b = buffer_.lock();
  if (!b || !b->Widget()) return {0, 0};
  const QFontMetrics m = b->Widget()->fontMetrics();
  // Whole cells as columns and rows: a viewport 800 pixels wide with 8-pixel spaces gives 100. The
  // lower bound of 1 prevents a division by zero.
  return {b->Widget()->viewport()->width() / std::max(1, m.horizontalAdvance(QLatin1Char(' '))),
          b->Widget()->viewport()->height() / std::max(1, m.height())};
}

void THostEditView::Paint() {
  if (auto b = buffer_.lock(); b && b->Widget()) b->Widget()->viewport()->update();
}

ide::TOTAEditPos THostEditView::CharPosToEditPos(ide::TOTACharPos position) const {
  auto b = buffer_.lock();
  if (!b) return {position.CharIndex + 1, position.Line};
  const std::string text = b->Text();
  // The 8 has to stay equal to TCodeEditor::TabWidth, which CaretColumn and SetCursorPos use;
  // otherwise the conversions would disagree on lines with tabs.
  return {ByteIndexToColumn(LineOf(text, position.Line), position.CharIndex, 8), position.Line};
}

ide::TOTACharPos THostEditView::EditPosToCharPos(ide::TOTAEditPos position) const {
  auto b = buffer_.lock();
  if (!b) return {position.Col - 1, position.Line};
  const std::string text = b->Text();
  return {ColumnToByteIndex(LineOf(text, position.Line), position.Col, 8), position.Line};
}

void THostEditView::ShowWindow() {
  if (auto b = buffer_.lock()) b->Show();
}

// ---- buffer ----

std::shared_ptr<THostSourceEditor> THostSourceEditor::Create(std::string file_name, const std::string& text,
                                                             std::function<void(THostSourceEditor&)> show) {
  // The constructor is private, so make_shared cannot be used. The object must be owned by a
  // shared_ptr because CreateUndoableWriter calls weak_from_this.
  std::shared_ptr<THostSourceEditor> editor(new THostSourceEditor(std::move(file_name), UsesCrLf(text)));
  editor->show_ = std::move(show);
  editor->widget_ = new TCodeEditor();
  // The text is loaded before the signals are connected below, so loading does not reach
  // ContentsChanged. The widget's own connection exists already and finds the fold blocks.
  editor->widget_->setPlainText(QString::fromStdString(support::to_lf(text)));
  editor->widget_->document()->setModified(false);
  // Without this, the first undo could go back past the loaded text.
  editor->widget_->document()->clearUndoRedoStacks();
  editor->control_ = std::make_shared<THostEditControl>(editor.get());
  editor->view_ = std::make_shared<THostEditView>(editor, editor->control_);
  // The lambdas hold a weak pointer: a shared one would make the editor's own widget keep the
  // editor alive.
  std::weak_ptr<THostSourceEditor> weak = editor;
  QObject::connect(editor->widget_->document(), &QTextDocument::contentsChange, editor->widget_,
                   [weak](int, int removed, int added) {
                     if (removed == 0 && added == 0) return;
                     if (auto e = weak.lock()) e->Guarded([&] { e->ContentsChanged(); });
                   });
  QObject::connect(editor->widget_, &QPlainTextEdit::cursorPositionChanged, editor->widget_, [weak] {
    if (auto e = weak.lock()) e->Guarded([&] { e->control_->CaretMoved(); });
  });
  return editor;
}

// The QPointer is null if Qt has already destroyed the widget along with its parent, and deleting
// null does nothing.
THostSourceEditor::~THostSourceEditor() { delete widget_.data(); }

void THostSourceEditor::Show() {
  if (show_) show_(*this);
}

std::string THostSourceEditor::Text() const {
  if (!widget_) return {};
  const std::string lf = widget_->toPlainText().toStdString();
  return crlf_ ? support::lf_to_crlf(lf) : lf;
}

bool THostSourceEditor::Dirty() const { return widget_ && widget_->document()->isModified(); }

int THostSourceEditor::AddNotifier(std::shared_ptr<ide::IEditorNotifier> notifier) {
  notifiers_.emplace(next_notifier_, std::move(notifier));
  return next_notifier_++;
}

std::shared_ptr<ide::IEditView> THostSourceEditor::EditViews(int index) const {
  // The view object outlives the widget, so a closed editor refuses it here, in step with
  // EditViewCount giving 0.
  if (index != 0 || !widget_) throw std::out_of_range("No edit view " + std::to_string(index));
  return view_;
}

std::unique_ptr<ide::IEditWriter> THostSourceEditor::CreateUndoableWriter() {
  if (!widget_) throw std::runtime_error("The editor of " + file_name_ + " is closed");
  return std::make_unique<THostEditWriter>(weak_from_this(), Text());
}

// Only the differing stretch is replaced, which leaves the rest of the document, and cursors in
// it, undisturbed. Both texts are compared with single line breaks because the document counts a
// line break as one position: in "ab\r\ncd" the "c" is at 3.
void THostSourceEditor::ReplaceText(const std::string& text) {
  if (!widget_) return;
  const std::string old_lf = support::to_lf(Text());
  const std::string new_lf = support::to_lf(text);
  const TTextDelta delta = ComputeTextDelta(old_lf, new_lf);
  // Equal texts leave no empty undo step and no change signal.
  if (delta.Removed == 0 && delta.Inserted.empty()) return;
  const int start = host_editor_utf16_length(old_lf, delta.Start);
  const int end = host_editor_utf16_length(old_lf, delta.Start + delta.Removed);
  QTextCursor cursor(widget_->document());
  cursor.beginEditBlock();
  cursor.setPosition(start);
  // KeepAnchor selects from start to end, and insertText then replaces that selection.
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.insertText(QString::fromStdString(delta.Inserted));
  cursor.endEditBlock();
}

support::Status THostSourceEditor::Save() {
  if (!widget_) return support::Error("The editor of " + file_name_ + " is closed");
  auto copy = notifiers_;
  for (auto& entry : copy) Guarded([&] { entry.second->BeforeSave(); });
  // The text is read after the BeforeSave calls, so edits made by a notifier are part of what is
  // written.
  auto status = platform::fs::write_replacing(file_name_, Text());
  if (!status) return support::Error::with_cause("Cannot save " + file_name_, status.error());
  // Reached only after a successful write: on a failure the document stays marked as modified and
  // AfterSave is not called.
  widget_->document()->setModified(false);
  for (auto& entry : copy) Guarded([&] { entry.second->AfterSave(); });
  return {};
}

void THostSourceEditor::Undo() {
  if (widget_) widget_->undo();
}

void THostSourceEditor::ContentsChanged() {
  // Set before the notifiers run, so one that asks for ModificationTime sees this change.
  modified_ = std::chrono::system_clock::now();
  // The copy lets a notifier remove itself while the loop is running.
  auto copy = notifiers_;
  for (auto& [index, n] : copy) n->Modified();
  if (OnModified) OnModified(*this);
}

// Destroyed is sent while the widget still exists, so a notifier can read the text one last time.
// Afterwards Text gives "" and Save returns an error, while the object itself lives on as long as
// someone holds it.
void THostSourceEditor::Close() {
  auto copy = notifiers_;
  for (auto& [index, n] : copy) n->Destroyed();
  notifiers_.clear();
  delete widget_.data();
  widget_.clear();
}

}  // namespace platform::ide_host
